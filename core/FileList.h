#pragma once

#include "Folder.h"
#include "Text.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quarnel {

// What a walk could not look at, and what it cleared away on the way; the runs tell the user.
struct WalkReport {
    // The start folder as the walk took it, ending in the separator, and what it found there:
    // the files below are opened relative to it.
    Text root;
    FileIdentity rootIdentity;
    // Why the start folder itself could not be looked at; None when it was.
    FolderProblem startProblem = FolderProblem::None;
    // Folders inside the tree that could not be read, and the first few of them.
    int32_t unreadableFolders = 0;
    std::vector<Text> firstUnreadable;
    // Temporary files of ours, left by writers that were killed: removed (every one named), and
    // those that could not be removed (the first few named).
    int32_t leftoversRemoved = 0;
    std::vector<Text> removedLeftovers;
    int32_t leftoversKept = 0;
    std::vector<Text> firstLeftoversKept;
    // Files a search could not look at for want of memory.
    int32_t filesWithoutMemory = 0;
    // Files a search picked and could not read, for whatever reason (its status line says why).
    int32_t filesUnread = 0;
    // Folders passed over because the run's options excluded them.
    int32_t excludedFolders = 0;
};

// How many names a report keeps of each kind.
inline constexpr size_t namedInReport = 3;

// The ordered list of full file paths that a walk fills, positions 1 to size. It grows only at
// its end and shrinks only by being cleared whole. The paths live end to end in large blocks,
// each with its terminator, so a path costs about its own bytes and a pointer; a full block is
// followed by a new one and nothing already stored ever moves, so no growth copies the list.
// The pointers live in pages found through a directory of fixed size, so a path already listed
// can be read on another thread while the list grows.
// Storage of the list's own. The paths' first blocks are small, so a small tree takes little
// address space; later ones, and the pages of pointers, are 2 MiB units on 2 MiB boundaries,
// so that they can be backed by large pages, each faulted in once rather than 512 times.
struct ListStorageFree {
    size_t mapped = 0; // the size of a mapping; 0 for a block from malloc
    void operator()(char* p) const;
};
using ListStorage = std::unique_ptr<char, ListStorageFree>;

class FileList {
    friend void clearFileList(FileList&);
    friend void appendToFileList(FileList&, const Text&);
    friend void appendToFileList(FileList&, std::string_view, std::string_view);
    friend int32_t fileListSize(const FileList&);
    friend std::string_view fileListView(const FileList&, int32_t);
    friend void releaseFileList(FileList&);
    friend WalkReport& walkReport(FileList&);
    friend const WalkReport& walkReport(const FileList&);
    std::vector<ListStorage> blocks_;
    size_t blockUsed_ = 0;
    size_t blockSize_ = 0;
    std::vector<ListStorage> pages_;
    std::unique_ptr<const char**[]> directory_; // pages_[k].get() at k, never reallocated
    std::atomic<int32_t> size_{0}; // stored after its entry, so a reader of it sees the entry
    WalkReport report_;
};

// Makes the list empty; called once at start-up.
void createFileList(FileList& list);

// Releases every path and the walk's report; the list becomes empty.
void clearFileList(FileList& list);

// A copy of path becomes the new last entry.
void appendToFileList(FileList& list, const Text& path);
// folder followed by name becomes the new last entry, without a joined copy first.
void appendToFileList(FileList& list, std::string_view folder, std::string_view name);

int32_t fileListSize(const FileList& list);

// A copy of the path at 1-based position i; the caller checks 1 <= i <= size first. A copy,
// because events pumped while the caller holds it may clear the list.
Text fileListPath(const FileList& list, int32_t i);

// The path at 1-based position i in place, followed by a zero byte; valid until the list is
// cleared. A run's workers read it while the walk still appends further paths: a position the
// walk has handed over (through a lock or an atomic) stays readable as the list grows.
std::string_view fileListView(const FileList& list, int32_t i);

// What the walk that filled the list could not look at.
WalkReport& walkReport(FileList& list);
const WalkReport& walkReport(const FileList& list);

// Exit clean-up: every path is released, then the list's own storage.
void releaseFileList(FileList& list);

} // namespace quarnel
