#pragma once

#include "Folder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {

// A folder's place in a depth-first walk: at each level below the start, its index among its
// parent's subfolders in enumeration order. Compared as sequences, places come in the walk's
// own order, a folder before everything below it.
using TreePlace = std::vector<uint32_t>;

// A folder's entries as they were read, in enumeration order, "." and ".." left out.
struct FolderListing {
    FileIdentity identity;
    std::string names; // each entry's name followed by a zero byte
    std::string kinds; // each entry's EntryKind, one byte each
};

// Reads a tree's folders on threads of its own, several at once, nearest the walk's place first,
// so that neither a cold disk nor one thread's reading holds a walk up. No link is followed and
// no other file system is entered. Keep::Nothing only fills the kernel's memory; Keep::Listings
// keeps what each folder held for the walk to take in its order, no more than mostKeptBytes of
// it at once, and nothing the walk has passed.
class FolderReadAhead {
public:
    enum class Keep { Nothing, Listings };

    // Starts reading the tree under start (which may be closed afterwards) on threads threads;
    // reads nothing where the process may hold fewer than 1,024 descriptors, so that a walk's
    // own opens never run short because of it, and nothing where no thread can be started.
    // Keeping listings, it waits to be told the start folder's subfolders (listedElsewhere), and
    // never reads folders named as one of skippedNames.
    FolderReadAhead(const Folder& start, int threads, Keep keep = Keep::Nothing,
                    std::vector<std::string> skippedNames = {},
                    size_t mostKeptBytes = size_t{8} << 20);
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

    // The walk has come to place: its listing when one was read, waiting for it while it is
    // being read; none when the walk is to read the folder itself (it then tells what it found
    // through listedElsewhere). Everything before place is let go.
    std::optional<FolderListing> take(const TreePlace& place);
    // The folder at place, path below the start ("" for the start), holds these subfolders, in
    // order: they are read next.
    void listedElsewhere(const TreePlace& place, const std::string& path,
                         const std::vector<std::string>& subfolders);

private:
    using Paths = std::map<TreePlace, std::string>;
    using Listings = std::map<TreePlace, FolderListing>;

    void stop();
    void readFolders(FolderReader& reader);
    // Reads path's folder; none when it cannot be opened.
    std::optional<FolderListing> read(FolderReader& reader, const std::string& path,
                                      std::vector<std::string>& subfolders);
    // The subfolders of the folder at place and path, as entries to read.
    Paths toRead(const TreePlace& place, const std::string& path,
                 const std::vector<std::string>& subfolders) const;
    // Moves toRead's entries in (with mutex_ held) and wakes readers for them.
    void queue(Paths& entries, std::unique_lock<std::mutex>& lock);
    void dropBefore(const TreePlace& place); // with mutex_ held

    Folder start_; // opened before the threads start, then only read
    const bool keep_;
    const std::vector<std::string> skippedNames_;
    const size_t mostKeptBytes_;
    size_t threadCount_ = 0; // set before the threads start
    std::mutex mutex_;
    std::condition_variable work_;  // a reader waits here for a folder to read, or for room
    std::condition_variable ready_; // the walk for its folder, finish() for the last one
    // Entries move from map to map as nodes, so that nothing is allocated with mutex_ held.
    Paths pending_;                    // guarded by mutex_; paths below start_
    Paths reading_;                    // guarded by mutex_; being read now
    Listings listings_;                // guarded by mutex_
    size_t keptBytes_ = 0;             // guarded by mutex_; the bytes of listings_
    TreePlace walkPlace_;              // guarded by mutex_; where the walk is
    bool walkWaits_ = false;           // guarded by mutex_; on ready_
    size_t idleReaders_ = 0;           // guarded by mutex_; waiting on work_
    bool stopping_ = false;            // guarded by mutex_
    size_t read_ = 0;                  // guarded by mutex_
    Listings taken_;                   // the walk's own: listings moved over, not yet walked
    std::vector<std::thread> threads_; // the owner's own
};

} // namespace quarnel
