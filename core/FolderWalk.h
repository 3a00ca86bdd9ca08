#pragma once

#include "AppState.h"
#include "Text.h"

namespace quarnel {

// Appends every regular file directly in folder (given with its trailing separator) to the
// state's file list, in enumeration order, letting events through before every further entry.
void collectFolderFiles(AppState& state, const Text& folder);

// Appends every regular file under folder, at every depth, to the state's file list: each
// folder's own files first, then each subfolder's whole walk. Symbolic links are never
// followed. A stop asked for meanwhile ends the walk at its next pump.
void collectTree(AppState& state, const Text& folder);

} // namespace quarnel
