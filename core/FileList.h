#pragma once

#include "Text.h"

#include <cstdint>
#include <vector>

namespace quarnel {

// The ordered list of full file paths that a walk fills, positions 1 to size. It grows only at
// its end and shrinks only by being cleared whole.
class FileList {
    friend void clearFileList(FileList&);
    friend void appendToFileList(FileList&, const Text&);
    friend int32_t fileListSize(const FileList&);
    friend Text fileListPath(const FileList&, int32_t);
    friend void releaseFileList(FileList&);
    std::vector<Text> paths_;
};

// Makes the list empty; called once at start-up.
void createFileList(FileList& list);

// Releases every path; the list becomes empty.
void clearFileList(FileList& list);

// A copy of path becomes the new last entry.
void appendToFileList(FileList& list, const Text& path);

int32_t fileListSize(const FileList& list);

// A copy of the path at 1-based position i; the caller checks 1 <= i <= size first. A copy,
// because events pumped while the caller holds it may clear the list.
Text fileListPath(const FileList& list, int32_t i);

// Exit clean-up: every path is released, then the list's own storage.
void releaseFileList(FileList& list);

} // namespace quarnel
