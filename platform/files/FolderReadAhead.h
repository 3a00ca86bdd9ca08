#pragma once

#include "Folder.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {

// Reads a tree's folders on threads of its own, several at once, so that a walk over a disk that
// has not read them yet finds them in memory rather than waiting for each in turn. Only the
// folders' entries are read, and nothing read is kept or told: it changes what the kernel has in
// memory, never what a walk lists. No link is followed and no other file system is entered.
// Folders come in about the order a depth-first walk takes them.
class FolderReadAhead {
public:
    // Starts reading the tree under start (which may be closed afterwards) on threads threads;
    // reads nothing where the process may hold fewer than 1,024 descriptors, so that a walk's
    // own opens never run short because of it, and nothing where no thread can be started.
    FolderReadAhead(const Folder& start, int threads);
    // Stops after the folders being read and waits for the threads.
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // Whether it is reading, or has read, anything.
    bool started() const { return !threads_.empty(); }
    // Waits until every folder it can reach has been read, or it has stopped.
    void finish();
    // The folders read so far, the start folder among them.
    size_t foldersRead();

private:
    void stop();
    void readFolders(FolderReader& reader);
    // Adds the subfolders of path (below the start) to found; false when it cannot be opened.
    bool subfoldersOf(FolderReader& reader, const std::string& path,
                      std::vector<std::string>& found);

    Folder start_; // opened before the threads start, then only read
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> pending_; // guarded by mutex_; paths below start_, next to read last
    int reading_ = 0;                  // guarded by mutex_; folders being read now
    bool stopping_ = false;            // guarded by mutex_
    size_t read_ = 0;                  // guarded by mutex_
    std::vector<std::thread> threads_; // the owner's own
};

} // namespace quarnel
