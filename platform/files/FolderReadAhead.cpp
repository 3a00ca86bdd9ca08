#include "FolderReadAhead.h"

// A folder's way from the readers to the walk, each step under mutex_:
//
//   pending_ --a reader takes it--> reading_ --read--> listings_ --take()--> the walk's
//       \                                \--cannot be opened: nothing kept
//        \--take() comes first: the walk reads it itself and queues its subfolders
//
// and whatever lies before the walk's place, in any of them, is let go: the walk is past it.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnel {

namespace {

// Reads ahead only where this many descriptors may be open: each thread holds one at a time, and
// the walk and the readers beside it stay far below the rest.
constexpr rlim_t descriptorsNeeded = 1024;

// Past this many folders waiting, the later ones are left for the walk to read itself.
constexpr size_t mostPending = size_t{1} << 16;

// Folders whose paths are longer than this are left for the walk, which opens them level by
// level: one call could not name them.
constexpr size_t longestPath = PATH_MAX - 256;

// Folders one reader takes at once, at most.
constexpr size_t mostInBatch = 8;

bool enoughDescriptors() {
    rlimit limit{};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= descriptorsNeeded;
}

// Opens path below start, never through a link or into another mount; -1 when it cannot.
int openBelow(int start, const std::string& path) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    return static_cast<int>(
        ::syscall(SYS_openat2, start, path.empty() ? "." : path.c_str(), &how, sizeof how));
}

} // namespace

FolderReadAhead::FolderReadAhead(const Folder& start, int threads, Keep keep,
                                 std::vector<std::string> skippedNames, size_t mostKeptBytes)
    : keep_(keep == Keep::Listings), skippedNames_(std::move(skippedNames)),
      mostKeptBytes_(mostKeptBytes) {
    if (!start.isOpen() || threads <= 0 || !enoughDescriptors()) {
        return;
    }
    start_ = start.duplicate();
    // Where openat2 is missing or refused, nothing can be opened as safely: nothing is read.
    if (!start_.isOpen() || !Descriptor(openBelow(start_.fd(), {})).valid()) {
        start_.close();
        return;
    }
    try {
        if (!keep_) {
            pending_.emplace(TreePlace{}, std::string());
        }
        threadCount_ = static_cast<size_t>(threads);
        for (int t = 0; t < threads; ++t) {
            threads_.emplace_back(
                [this, reader = std::make_unique<FolderReader>()] { readFolders(*reader); });
        }
    } catch (const std::exception&) {
        // No thread to be had, or no memory: it only ever saves time, so it reads nothing more.
        stop();
        threads_.clear();
    }
}

FolderReadAhead::~FolderReadAhead() {
    stop();
}

void FolderReadAhead::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    ready_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void FolderReadAhead::finish() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return stopping_ || (pending_.empty() && reading_.empty()); });
}

size_t FolderReadAhead::foldersRead() {
    std::lock_guard lock(mutex_);
    return read_;
}

void FolderReadAhead::dropBefore(const TreePlace& place) {
    pending_.erase(pending_.begin(), pending_.lower_bound(place));
    while (!listings_.empty() && listings_.begin()->first < place) {
        const FolderListing& gone = listings_.begin()->second;
        keptBytes_ -= gone.names.size() + gone.kinds.size();
        listings_.erase(listings_.begin());
    }
}

std::optional<FolderListing> FolderReadAhead::take(const TreePlace& place) {
    taken_.erase(taken_.begin(), taken_.lower_bound(place));
    if (taken_.empty() || !(taken_.begin()->first == place)) {
        // Everything read meanwhile comes over at once: the readers are ahead, as a rule.
        std::unique_lock lock(mutex_);
        walkPlace_ = place;
        dropBefore(place);
        if (reading_.contains(place)) {
            walkWaits_ = true;
            ready_.wait(lock, [&] { return stopping_ || !reading_.contains(place); });
            walkWaits_ = false;
        }
        const bool readersWaited = keptBytes_ >= mostKeptBytes_;
        taken_.merge(listings_);
        listings_.clear(); // those the walk had already, if any
        keptBytes_ = 0;
        pending_.erase(place); // not read yet: the walk reads it itself
        lock.unlock();
        if (readersWaited) {
            work_.notify_all();
        }
    }
    std::optional<FolderListing> found;
    if (!taken_.empty() && taken_.begin()->first == place) {
        found = std::move(taken_.begin()->second);
        taken_.erase(taken_.begin());
    }
    return found;
}

void FolderReadAhead::listedElsewhere(const TreePlace& place, const std::string& path,
                                      const std::vector<std::string>& subfolders) {
    if (threadCount_ == 0) {
        return;
    }
    try {
        Paths entries = toRead(place, path, subfolders);
        std::unique_lock lock(mutex_);
        if (!stopping_ && !(place < walkPlace_)) {
            queue(entries, lock);
        }
    } catch (const std::bad_alloc&) {
        // Those not queued are left for the walk to read itself.
    }
}

FolderReadAhead::Paths FolderReadAhead::toRead(const TreePlace& place, const std::string& path,
                                               const std::vector<std::string>& subfolders) const {
    Paths entries;
    TreePlace child = place;
    child.push_back(0);
    for (size_t k = 0; k < subfolders.size(); ++k) {
        const std::string& name = subfolders[k];
        if (path.size() + 1 + name.size() > longestPath ||
            std::find(skippedNames_.begin(), skippedNames_.end(), name) != skippedNames_.end()) {
            continue;
        }
        child.back() = static_cast<uint32_t>(k);
        entries.emplace_hint(entries.end(), child, path.empty() ? name : path + '/' + name);
    }
    return entries;
}

void FolderReadAhead::queue(Paths& entries, std::unique_lock<std::mutex>& lock) {
    const size_t before = pending_.size();
    if (before + entries.size() <= mostPending) {
        pending_.merge(entries);
    }
    // Only readers with nothing to do are woken: a wake-up costs more than a folder's reading.
    const size_t wake = std::min(pending_.size() - before, idleReaders_);
    lock.unlock();
    for (size_t k = 0; k < wake; ++k) {
        work_.notify_one();
    }
    entries.clear(); // those not queued, outside the lock
    lock.lock();
}

std::optional<FolderListing> FolderReadAhead::read(FolderReader& reader, const std::string& path,
                                                   std::vector<std::string>& subfolders) {
    Descriptor fd(openBelow(start_.fd(), path));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    const Folder folder(std::move(fd), identityOf(st));
    FolderListing listing;
    listing.identity = folder.identity();
    try {
        reader.start(folder);
        FolderEntry entry;
        while (reader.next(entry)) {
            if (entry.kind == EntryKind::Folder) {
                subfolders.emplace_back(entry.name);
            }
            if (keep_) {
                listing.names.append(entry.name).push_back('\0');
                listing.kinds.push_back(static_cast<char>(entry.kind));
            }
        }
    } catch (const std::bad_alloc&) {
        subfolders.clear(); // the folder is left for the walk
        return std::nullopt;
    }
    if (reader.failed()) {
        return std::nullopt; // the walk reads it itself, and tells what it could not read
    }
    return listing;
}

void FolderReadAhead::readFolders(FolderReader& reader) {
    std::vector<std::string> subfolders;
    std::vector<Paths::iterator> batch; // the folders being read, nodes of reading_
    Paths done;                         // those read, moved out of reading_
    Listings got;                       // their listings
    Paths entries;                      // their subfolders
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto canGo = [this] {
            const bool room = !keep_ || keptBytes_ < mostKeptBytes_;
            return stopping_ || (!pending_.empty() && room) ||
                   (pending_.empty() && reading_.empty() && !keep_);
        };
        if (!canGo()) {
            ++idleReaders_;
            work_.wait(lock, canGo);
            --idleReaders_;
        }
        if (stopping_ || pending_.empty()) {
            // All read: the others, and finish, may end too.
            lock.unlock();
            work_.notify_all();
            ready_.notify_all();
            return;
        }
        // The first in the walk's order, the ones it comes to soonest; a few at a time where
        // many wait, so that the readers seldom meet at the lock.
        const size_t take =
            std::clamp(pending_.size() / (2 * threadCount_), size_t{1}, mostInBatch);
        batch.clear();
        for (size_t k = 0; k < take; ++k) {
            batch.push_back(reading_.insert(pending_.extract(pending_.begin())).position);
        }
        lock.unlock();

        size_t keptBytes = 0;
        size_t readNow = 0;
        for (const Paths::iterator& folder : batch) {
            subfolders.clear();
            try {
                std::optional<FolderListing> listing = read(reader, folder->second, subfolders);
                if (listing) {
                    ++readNow;
                    Paths below = toRead(folder->first, folder->second, subfolders);
                    entries.merge(below);
                    if (keep_) {
                        keptBytes += listing->names.size() + listing->kinds.size();
                        got.emplace_hint(got.end(), folder->first, std::move(*listing));
                    }
                }
            } catch (const std::bad_alloc&) {
                // Those not kept or queued are left for the walk to read itself.
            }
        }

        lock.lock();
        bool walkWaitedHere = false;
        for (const Paths::iterator& folder : batch) {
            walkWaitedHere = walkWaitedHere || (walkWaits_ && folder->first == walkPlace_);
            done.insert(reading_.extract(folder));
        }
        read_ += readNow;
        if (!got.empty() && got.begin()->first < walkPlace_) {
            got.erase(got.begin(), got.lower_bound(walkPlace_)); // the walk is past them
            keptBytes = 0;
            for (const auto& [place, listing] : got) {
                keptBytes += listing.names.size() + listing.kinds.size();
            }
        }
        keptBytes_ += keptBytes;
        listings_.merge(got);
        if (walkWaitedHere) {
            ready_.notify_all();
        }
        if (!entries.empty() && entries.begin()->first < walkPlace_) {
            entries.erase(entries.begin(), entries.lower_bound(walkPlace_));
        }
        queue(entries, lock);
        if (!keep_ && pending_.empty() && reading_.empty()) {
            ready_.notify_all();
            work_.notify_all();
        }
        lock.unlock();
        done.clear();
        got.clear();
        entries.clear();
        lock.lock();
    }
}

} // namespace quarnel
