#include "BatchReader.h"

#include "ByteBuffer.h"

#include "Folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <liburing.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

constexpr off_t tooLarge = off_t(INT32_MAX) + 1;
constexpr unsigned ringEntries = 64;
// A buffer that grew for one huge file is given back once the files are ordinary again.
constexpr size_t keptCapacity = size_t(64) << 20;

// Anonymous memory mapped with its pages already present: a fresh page costs far more than
// the copy into it, so growth is rare and each growth pays once.
class ReusableBuffer {
public:
    ~ReusableBuffer() { release(); }
    char* data() const { return data_; }
    bool fit(size_t size) {
        if (size <= capacity_ && (capacity_ <= keptCapacity || size > capacity_ / 8)) {
            return true;
        }
        release();
        const size_t want = std::max(size + size / 4, size_t(2) << 20);
        // Touched in advance, a slice at a time: touching a huge mapping in one go holds the
        // process's memory map for as long, and the window's thread would wait on it.
        constexpr size_t slice = size_t(8) << 20;
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | (want <= slice ? MAP_POPULATE : 0), -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        data_ = static_cast<char*>(p);
        capacity_ = want;
        for (size_t at = 0; want > slice && at < want; at += slice) {
            if (::madvise(data_ + at, std::min(slice, want - at), MADV_POPULATE_WRITE) != 0) {
                break; // an older kernel: the reads fault the pages in instead
            }
        }
        return true;
    }

    // Lets go of a buffer grown beyond the size kept.
    void shrink() {
        if (capacity_ > keptCapacity) {
            release();
        }
    }

private:
    void release() {
        if (data_ != nullptr) {
            releasePages(data_, capacity_);
            ::munmap(data_, capacity_);
            data_ = nullptr;
            capacity_ = 0;
        }
    }
    char* data_ = nullptr;
    size_t capacity_ = 0;
};

// Reads what the first attempt left, as a plain loop; true when size bytes arrived or the
// file ended early (it shrank: its content is what arrived).
bool finishRead(int fd, char* at, size_t size, size_t& got) {
    while (got < size) {
        ssize_t n = ::pread(fd, at + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The folder the last file of a batch was opened in. A batch's files come in the walk's order,
// so files of one folder follow each other; each is opened relative to its folder, opened once
// for them, which spares looking up every other part of its path again.
class FolderOfBatch {
public:
    ~FolderOfBatch() { forget(); }

    // Opens path (zero-terminated) as open(2) would.
    int open(const char* path, int flags) {
        const std::string_view p(path);
        const size_t slash = p.rfind('/');
        if (slash == std::string_view::npos || slash == 0) {
            return ::open(path, flags);
        }
        const std::string_view folder = p.substr(0, slash);
        if (fd_ < 0 || folder != name_) {
            forget();
            name_.assign(folder);
            fd_ = ::open(name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd_ < 0) {
                // Whatever is wrong with the path, open says it as it always has.
                name_.clear();
                return ::open(path, flags);
            }
        }
        return ::openat(fd_, path + slash + 1, flags);
    }

    // Done with the batch: a folder is not held from one batch to the next, where it may have
    // been moved or replaced meanwhile.
    void forget() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
    std::string name_;
};

} // namespace

struct BatchReader::Impl {
    io_uring ring{};
    bool ringReady = false;
    ReusableBuffer buffer;
    std::vector<BatchedFile> results;
    std::vector<int> fds;
    std::vector<size_t> offsets;
    std::vector<size_t> got;
    FolderOfBatch folder;

    ~Impl() {
        if (ringReady) {
            io_uring_queue_exit(&ring);
        }
    }
};

BatchReader::BatchReader(bool allowIoUring) : impl_(std::make_unique<Impl>()) {
    // Refused in some sandboxes; the plain reads then serve.
    impl_->ringReady = allowIoUring && io_uring_queue_init(ringEntries, &impl_->ring, 0) == 0;
}

BatchReader::~BatchReader() = default;

void BatchReader::shrink() {
    impl_->buffer.shrink();
}

bool BatchReader::usesIoUring() const {
    return impl_->ringReady;
}

std::span<const BatchedFile> BatchReader::read(std::span<const char* const> paths) {
    Impl& m = *impl_;
    const size_t n = paths.size();
    m.results.assign(n, BatchedFile{});
    m.fds.assign(n, -1);
    m.offsets.assign(n, 0);
    m.got.assign(n, 0);

    size_t total = 0;
    for (size_t k = 0; k < n; ++k) {
        BatchedFile& r = m.results[k];
        constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = paths[k] == nullptr || *paths[k] == '\0' ? -1 : m.folder.open(paths[k], flags);
        if (fd < 0 && errno == ENAMETOOLONG) {
            fd = openLongPath(paths[k], flags);
        }
        if (fd < 0 || ::fstat(fd, &r.stat) != 0 || !S_ISREG(r.stat.st_mode)) {
            r.status = BatchReadStatus::NotRegular;
            r.stat = {};
            if (fd >= 0) {
                ::close(fd);
            }
            continue;
        }
        if (r.stat.st_size == 0 || r.stat.st_size >= tooLarge) {
            r.status = r.stat.st_size == 0 ? BatchReadStatus::Empty : BatchReadStatus::TooLarge;
            ::close(fd);
            continue;
        }
        m.fds[k] = fd;
        m.offsets[k] = total;
        total += static_cast<size_t>(r.stat.st_size);
    }
    m.folder.forget();

    const bool haveBuffer = total == 0 || m.buffer.fit(total);
    size_t queued = 0;
    for (size_t k = 0; k < n; ++k) {
        if (m.fds[k] < 0) {
            continue;
        }
        if (!haveBuffer) {
            m.results[k].status = BatchReadStatus::OutOfMemory;
            continue;
        }
        if (m.ringReady) {
            io_uring_sqe* sqe = io_uring_get_sqe(&m.ring);
            if (sqe == nullptr) {
                io_uring_submit(&m.ring);
                sqe = io_uring_get_sqe(&m.ring);
            }
            if (sqe != nullptr) {
                io_uring_prep_read(sqe, m.fds[k], m.buffer.data() + m.offsets[k],
                                   static_cast<unsigned>(m.results[k].stat.st_size), 0);
                io_uring_sqe_set_data64(sqe, k);
                ++queued;
            }
        }
    }
    if (queued > 0) {
        io_uring_submit_and_wait(&m.ring, static_cast<unsigned>(queued));
        for (size_t done = 0; done < queued;) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&m.ring, &cqe) != 0) {
                break;
            }
            const size_t k = static_cast<size_t>(io_uring_cqe_get_data64(cqe));
            // A failed or interrupted request is simply read again below.
            m.got[k] = cqe->res > 0 ? static_cast<size_t>(cqe->res) : 0;
            io_uring_cqe_seen(&m.ring, cqe);
            ++done;
        }
    }

    for (size_t k = 0; k < n; ++k) {
        if (m.fds[k] < 0) {
            continue;
        }
        BatchedFile& r = m.results[k];
        if (haveBuffer) {
            char* at = m.buffer.data() + m.offsets[k];
            if (finishRead(m.fds[k], at, static_cast<size_t>(r.stat.st_size), m.got[k])) {
                r.bytes = std::string_view(at, m.got[k]);
                r.status = r.bytes.empty() ? BatchReadStatus::Empty : BatchReadStatus::Read;
            } else {
                r.status = BatchReadStatus::Failed;
            }
        }
        ::close(m.fds[k]);
        m.fds[k] = -1;
    }
    return m.results;
}

} // namespace quarnel
