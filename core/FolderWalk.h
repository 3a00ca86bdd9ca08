#pragma once

#include "Text.h"

#include <cstdint>
#include <dirent.h>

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

// Appends every regular file directly in folder (given with its trailing separator) to the file
// list, in enumeration order, letting events through before every further entry.
void collectFolderFiles(const Text& folder);

// Appends every regular file under folder, at every depth, to the file list: each folder's own
// files first, then each subfolder's whole walk. Symbolic links are never followed.
void collectTree(const Text& folder);

// Makes a walk under way end at its next pump without listing more, for a run whose window went
// away. The next walk starts afresh.
void stopWalk();
