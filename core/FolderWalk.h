#pragma once

#include "AppState.h"
#include "Folder.h"
#include "Text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Appends every regular file directly in folder (given with its trailing separator) to the
// state's file list, in enumeration order, letting events through after every file (once for a
// folder without any, or one that cannot be read).
void collectFolderFiles(AppState& state, const Text& folder);

// Appends every regular file under folder, at every depth, to the state's file list: each
// folder's own files first, then each subfolder's whole walk. Each folder is read once, and
// opened relative to its parent without following a link, so symbolic links are never
// followed; depth costs no open descriptors beyond a fixed few. Pseudo file systems (proc,
// sysfs, ...) are not entered. The temporary files that killed writers of ours left
// (isTemporaryFileName) are never listed; given clearLeftoversChangedBefore (nanoseconds since
// the epoch, a conversion's start), those that are surely ours and older are removed on the way
// and named in the walkReport. What could not be looked at goes to the list's walkReport. A stop
// asked for meanwhile ends the walk at its next pump. listed, when given, is told the list's size
// after each file is added, on this thread. On a thread other than the window's, letEventsThrough
// is false: the walk then only checks for a stop where it would pump.
//
// One thread reading folder after folder would hold the walk up, warm or cold; so other threads
// read the folders ahead of it, those it comes to soonest first, and the walk lists what they
// found in its own order (WhenCold and Always alike; Never reads every folder on the walk's
// thread). That changes only when a folder is read, never what is listed or its order.
//
// The folders below the start folder that options name are passed over, their whole walk with
// them, and counted in the walkReport.
enum class ReadAhead { WhenCold, Always, Never };
struct WalkOptions {
    std::vector<std::string> excludedNames;    // folders of these names, at any depth
    std::vector<FileIdentity> excludedFolders; // these very folders, however reached
    bool empty() const { return excludedNames.empty() && excludedFolders.empty(); }
};
void collectTree(AppState& state, const Text& folder,
                 const std::function<void(int32_t)>& listed = {}, bool letEventsThrough = true,
                 ReadAhead readAhead = ReadAhead::WhenCold,
                 std::optional<int64_t> clearLeftoversChangedBefore = std::nullopt,
                 const WalkOptions& options = {});

// The folders to pass over as the 排除 box lists them (UTF-8, entries as pickEntries reads
// them): an entry with a separator in it is a path, / or ~/ at its start, and names the one
// folder there (none when it does not exist); any other is a name. Names compare byte for
// byte.
WalkOptions walkOptionsOf(const std::vector<Text>& excluded);
WalkOptions walkOptionsOf(std::string_view excluded);

// What the 排除 box holds for a user who never changed it: the folders of version control, the
// packages of node, and the folder this program keeps its journals in.
std::string defaultExcludedFolders();

// What to tell the user when the walk's start folder could not be looked at (UTF-8, naming
// the folder); empty when it could.
std::string startProblemMessage(const WalkReport& report);

// The end-of-run note on what the walk could not read and the temporary files it cleared
// (UTF-8, naming the first few); empty when there is nothing to tell.
std::string walkNote(const WalkReport& report);

} // namespace quarnel
