#include "FolderReadAhead.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnel {

namespace {

// Reads ahead only where this many descriptors may be open: each thread holds one at a time, and
// the walk and the readers beside it stay far below the rest.
constexpr rlim_t descriptorsNeeded = 1024;

// Past this many folders waiting, the deeper ones are left for the walk to read itself.
constexpr size_t mostPending = size_t{1} << 16;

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

FolderReadAhead::FolderReadAhead(const Folder& start, int threads) {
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
        pending_.emplace_back();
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
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void FolderReadAhead::finish() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || (pending_.empty() && reading_ == 0); });
}

size_t FolderReadAhead::foldersRead() {
    std::lock_guard lock(mutex_);
    return read_;
}

bool FolderReadAhead::subfoldersOf(FolderReader& reader, const std::string& path,
                                   std::vector<std::string>& found) {
    const Folder folder(Descriptor(openBelow(start_.fd(), path)), {});
    if (!folder.isOpen()) {
        return false;
    }
    try {
        const std::string prefix = path.empty() ? path : path + '/';
        reader.start(folder);
        FolderEntry entry;
        while (reader.next(entry)) {
            if (entry.kind == EntryKind::Folder) {
                found.push_back(prefix + std::string(entry.name));
            }
        }
    } catch (const std::bad_alloc&) {
        found.clear(); // their folders are left for the walk
    }
    return true;
}

void FolderReadAhead::readFolders(FolderReader& reader) {
    std::vector<std::string> found;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty() || reading_ == 0; });
        if (stopping_ || pending_.empty()) {
            wake_.notify_all(); // all read: the others, and finish, may end too
            return;
        }
        const std::string path = std::move(pending_.back());
        pending_.pop_back();
        ++reading_;
        lock.unlock();

        found.clear();
        const bool opened = subfoldersOf(reader, path, found);

        lock.lock();
        --reading_;
        read_ += opened ? 1 : 0;
        // Pushed last first, so that the first subfolder, which the walk enters next, comes next.
        try {
            for (auto it = found.rbegin(); it != found.rend() && pending_.size() < mostPending;
                 ++it) {
                pending_.push_back(std::move(*it));
            }
        } catch (const std::bad_alloc&) {
            // Those not queued are left for the walk to read itself.
        }
        wake_.notify_all();
    }
}

} // namespace quarnel
