#pragma once

#include "Text.h"

#include <cstdint>
#include <dirent.h>

namespace quarnel {

// One directory enumeration: closed, or open and positioned after the last entry returned.
// Each walk call holds its own, so nested calls never disturb one another.
class FindState {
public:
    FindState() = default;
    ~FindState();
    FindState(const FindState&) = delete;
    FindState& operator=(const FindState&) = delete;

    bool isOpen() const { return dir_ != nullptr; }

private:
    friend Text findFile(const Text&, int32_t, bool, FindState&);
    friend void closeFind(FindState&);
    DIR* dir_ = nullptr;
};

// The next accepted entry's bare name, or the empty text when there is none. A non-empty
// pattern (a folder path followed by "*.*") starts a new enumeration of every entry of that
// folder; the empty pattern continues the one in state. filesOnly accepts regular files only;
// otherwise an entry is accepted when its attribute word shares a bit with attributeMask & 0x37.
Text findFile(const Text& pattern, int32_t attributeMask, bool filesOnly, FindState& state);

// Ends the enumeration in state if it is open.
void closeFind(FindState& state);

// True when the directory bit of path's attributes is set; a path that cannot be queried
// counts as a directory.
bool isDirectory(const Text& path);

} // namespace quarnel
