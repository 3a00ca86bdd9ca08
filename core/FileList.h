#pragma once

#include "Text.h"

#include <cstdint>

// The one program-wide list of full file paths, positions 1 to size. It grows only at its end
// and shrinks only by being cleared whole.

// Makes the list empty; called once at start-up.
void createFileList();

// Releases every path; the list becomes empty.
void clearFileList();

// A copy of path becomes the new last entry.
void appendToFileList(const Text& path);

int32_t fileListSize();

// A copy of the path at 1-based position i; the caller checks 1 <= i <= size first. A copy,
// because events pumped while the caller holds it may clear the list.
Text fileListPath(int32_t i);

// Exit clean-up: every path is released, then the list's own storage.
void releaseFileList();
