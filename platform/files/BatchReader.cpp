#include "BatchReader.h"

#include "ByteBuffer.h"

#include "Folder.h"
#include "RingMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <liburing.h>
#include <new>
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

// Anonymous memory mapped with its pages already present: a fresh page costs far more than the
// copy into it, so growth is rare (at least twice the room each time) and each growth pays
// once. In small pages, sized to what the batches need: rounded up to 2 MiB pages, a search on
// 15 workers had twice the memory populated that it used.
class ReusableBuffer {
public:
    ~ReusableBuffer() { release(); }
    char* data() const { return data_; }
    bool fit(size_t size) {
        if (size <= capacity_ && (capacity_ <= keptCapacity || size > capacity_ / 8)) {
            return true;
        }
        const size_t grown = size > capacity_ ? std::min(2 * capacity_, keptCapacity) : 0;
        release();
        const size_t want = std::max({(size + size / 4 + step - 1) / step * step, grown, step});
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        data_ = static_cast<char*>(p);
        capacity_ = want;
        // Touched in advance, a slice at a time: touching a huge mapping in one go holds the
        // process's memory map for as long, and the window's thread would wait on it.
        constexpr size_t slice = size_t(8) << 20;
        for (size_t at = 0; at < want; at += slice) {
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
    static constexpr size_t step = size_t(64) << 10;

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

// Reads what the first attempt left of size bytes from offset `from`, as a plain loop; true
// when size bytes arrived or the file ended early (it shrank: its content is what arrived).
bool finishRead(int fd, char* at, size_t size, size_t& got, uint64_t from = 0) {
    while (got < size) {
        ssize_t n = ::pread(fd, at + got, size - got, static_cast<off_t>(from + got));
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

// Where each file of a batch is opened from: its folder. A batch's files come in the walk's
// order, so files of one folder follow each other; the folder is opened once for them, which
// spares looking up every other part of each path again. The folders are let go with the
// batch: one is not held into the next, where it may have been moved or replaced meanwhile.
class BatchFolders {
public:
    struct Place {
        int folder = AT_FDCWD;
        const char* name = nullptr;
    };

    // Where to open path (zero-terminated) from, so that it opens as open(2) would open it.
    Place placeOf(const char* path) {
        const std::string_view p(path);
        const size_t slash = p.rfind('/');
        if (slash == std::string_view::npos || slash == 0) {
            return {AT_FDCWD, path};
        }
        const std::string_view folder = p.substr(0, slash);
        if (folders_.empty() || folder != name_) {
            name_.assign(folder);
            Descriptor fd(::open(name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!fd.valid()) {
                // Whatever is wrong with the path, open says it as it always has.
                name_.clear();
                return {AT_FDCWD, path};
            }
            folders_.push_back(std::move(fd));
        }
        return {folders_.back().get(), path + slash + 1};
    }

    void forget() {
        folders_.clear();
        name_.clear();
    }

private:
    std::vector<Descriptor> folders_;
    std::string name_; // the last folder's path
};

// A request's tag: what it is, which batch it belongs to and which file. A completion left
// over from an earlier batch, or a close nobody waits for, is told apart by it.
enum class Request : uint64_t { Open = 1, Read = 2, Close = 3 };

uint64_t tagOf(Request request, uint32_t batch, size_t k) {
    return static_cast<uint64_t>(request) << 62 | uint64_t{batch & 0x3FFFFFFFu} << 32 |
           static_cast<uint32_t>(k);
}

} // namespace

struct BatchReader::Impl {
    io_uring ring{};
    bool ringReady = false;
    size_t piecesFrom = SIZE_MAX;
    size_t batchBytes = SIZE_MAX;
    ReusableBuffer buffer;
    ReusableBuffer pieces;
    std::vector<Descriptor> left; // the last batch's files left open for readPiece, by index
    std::vector<BatchedFile> results;
    std::vector<Descriptor> fds;
    std::vector<int> opened;
    std::vector<size_t> offsets;
    std::vector<size_t> got;
    BatchFolders folders;
    uint32_t batch = 0;

    ~Impl() {
        left.clear();
        if (ringReady) {
            handOverRingMemory(ring);
            io_uring_queue_exit(&ring);
        }
    }

    // A free submission entry, handing those filled to the kernel first if none is left.
    io_uring_sqe* entry() {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        if (sqe == nullptr) {
            io_uring_submit(&ring);
            sqe = io_uring_get_sqe(&ring);
        }
        return sqe;
    }

    // Hands every queued request to the kernel and waits for `expected` completions of this
    // batch's `request`s, giving each to done(k, result). False if the wait itself failed:
    // the requests not completed may still be under way.
    template <typename Done> bool complete(Request request, size_t expected, Done done) {
        if (expected == 0) {
            io_uring_submit(&ring);
            return true;
        }
        io_uring_submit_and_wait(&ring, static_cast<unsigned>(expected));
        for (size_t seen = 0; seen < expected;) {
            io_uring_cqe* cqe = nullptr;
            const int waited = io_uring_wait_cqe(&ring, &cqe);
            if (waited == -EINTR || waited == -EAGAIN) {
                continue;
            }
            if (waited != 0) {
                return false;
            }
            const uint64_t tag = io_uring_cqe_get_data64(cqe);
            const int result = cqe->res;
            io_uring_cqe_seen(&ring, cqe);
            if ((tag & ~uint64_t{0xFFFFFFFFu}) == (tagOf(request, batch, 0))) {
                done(static_cast<size_t>(tag & 0xFFFFFFFFu), result);
                ++seen;
            }
        }
        return true;
    }

    // Closes fd through the ring where there is one; its completion is not waited for.
    void closeLater(Descriptor fd, size_t k) {
        io_uring_sqe* sqe = ringReady ? entry() : nullptr;
        if (sqe == nullptr) {
            return;
        }
        io_uring_prep_close(sqe, fd.release());
        io_uring_sqe_set_data64(sqe, tagOf(Request::Close, batch, k));
    }

    // Gives up the ring after a wait failed: closing it waits for what is under way.
    void dropRing() {
        handOverRingMemory(ring);
        io_uring_queue_exit(&ring);
        ringReady = false;
    }
};

BatchReader::BatchReader(bool allowIoUring, size_t piecesFrom, size_t batchBytes)
    : impl_(std::make_unique<Impl>()) {
    impl_->piecesFrom = piecesFrom;
    impl_->batchBytes = batchBytes;
    // Refused in some sandboxes; the plain reads then serve.
    impl_->ringReady = allowIoUring && io_uring_queue_init(ringEntries, &impl_->ring, 0) == 0;
    if (impl_->ringReady) {
        takeOverRingMemory(impl_->ring);
    }
}

BatchReader::~BatchReader() = default;

void BatchReader::shrink() {
    impl_->buffer.shrink();
}

std::optional<std::string_view> BatchReader::readPiece(size_t k, uint64_t offset, size_t length) {
    Impl& m = *impl_;
    const int fd = k < m.left.size() ? m.left[k].get() : -1;
    if (fd < 0) {
        return std::nullopt;
    }
    const auto size = static_cast<uint64_t>(m.results[k].stat.st_size);
    length = static_cast<size_t>(std::min<uint64_t>(length, size - std::min(offset, size)));
    if (length == 0) {
        return std::string_view();
    }
    if (!m.pieces.fit(length)) {
        throw std::bad_alloc();
    }
    size_t got = 0;
    if (!finishRead(fd, m.pieces.data(), length, got, offset)) {
        return std::nullopt;
    }
    return std::string_view(m.pieces.data(), got);
}

std::span<const BatchedFile> BatchReader::read(std::span<const char* const> paths) {
    Impl& m = *impl_;
    const size_t n = paths.size();
    m.left.clear();
    m.results.assign(n, BatchedFile{});
    m.fds.clear();
    m.fds.resize(n);
    m.offsets.assign(n, 0);
    m.got.assign(n, 0);

    ++m.batch;
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // The opens go to the kernel at once where it takes them; opened one by one otherwise. Each
    // is a descriptor or -errno until it is taken over below.
    std::vector<int>& opened = m.opened;
    opened.assign(n, -1);
    size_t queuedOpens = 0;
    for (size_t k = 0; k < n; ++k) {
        if (paths[k] == nullptr || *paths[k] == '\0') {
            opened[k] = -ENOENT;
            continue;
        }
        const BatchFolders::Place place = m.folders.placeOf(paths[k]);
        io_uring_sqe* sqe = m.ringReady ? m.entry() : nullptr;
        if (sqe == nullptr) {
            const int fd = ::openat(place.folder, place.name, flags);
            opened[k] = fd >= 0 ? fd : -errno;
            continue;
        }
        io_uring_prep_openat(sqe, place.folder, place.name, flags, 0);
        io_uring_sqe_set_data64(sqe, tagOf(Request::Open, m.batch, k));
        ++queuedOpens;
    }
    if (m.ringReady &&
        !m.complete(Request::Open, queuedOpens, [&](size_t k, int fd) { opened[k] = fd; })) {
        // Closing the ring waits for the opens under way; their descriptors are then unknown,
        // so none is trusted and the batch reads nothing.
        m.dropRing();
        for (size_t k = 0; k < n; ++k) {
            Descriptor(opened[k]).reset();
            opened[k] = -EIO;
        }
    }
    m.folders.forget();

    size_t total = 0;
    for (size_t k = 0; k < n; ++k) {
        BatchedFile& r = m.results[k];
        Descriptor fd(opened[k]);
        if (opened[k] == -ENAMETOOLONG) {
            fd = openLongPath(paths[k], flags);
        }
        if (!fd.valid() || ::fstat(fd.get(), &r.stat) != 0 || !S_ISREG(r.stat.st_mode)) {
            r.status = BatchReadStatus::NotRegular;
            r.stat = {};
            if (fd.valid()) {
                m.closeLater(std::move(fd), k);
            }
            continue;
        }
        if (r.stat.st_size == 0 || r.stat.st_size >= tooLarge) {
            r.status = r.stat.st_size == 0 ? BatchReadStatus::Empty : BatchReadStatus::TooLarge;
            m.closeLater(std::move(fd), k);
            continue;
        }
        const auto size = static_cast<uint64_t>(r.stat.st_size);
        if (size >= m.piecesFrom || size > m.batchBytes - total) {
            r.status = BatchReadStatus::InPieces;
            m.left.resize(n);
            m.left[k] = std::move(fd);
            continue;
        }
        m.fds[k] = std::move(fd);
        m.offsets[k] = total;
        total += static_cast<size_t>(r.stat.st_size);
    }

    const bool haveBuffer = total == 0 || m.buffer.fit(total);
    size_t queued = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!m.fds[k].valid()) {
            continue;
        }
        if (!haveBuffer) {
            m.results[k].status = BatchReadStatus::OutOfMemory;
            continue;
        }
        if (io_uring_sqe* sqe = m.ringReady ? m.entry() : nullptr) {
            io_uring_prep_read(sqe, m.fds[k].get(), m.buffer.data() + m.offsets[k],
                               static_cast<unsigned>(m.results[k].stat.st_size), 0);
            io_uring_sqe_set_data64(sqe, tagOf(Request::Read, m.batch, k));
            ++queued;
        }
    }
    // A failed or interrupted request is simply read again below.
    if (m.ringReady && !m.complete(Request::Read, queued, [&](size_t k, int got) {
            m.got[k] = got > 0 ? static_cast<size_t>(got) : 0;
        })) {
        m.dropRing(); // waits for the reads under way, so none lands in the buffer later
        std::fill(m.got.begin(), m.got.end(), 0);
    }

    for (size_t k = 0; k < n; ++k) {
        if (!m.fds[k].valid()) {
            continue;
        }
        BatchedFile& r = m.results[k];
        if (haveBuffer) {
            char* at = m.buffer.data() + m.offsets[k];
            if (finishRead(m.fds[k].get(), at, static_cast<size_t>(r.stat.st_size), m.got[k])) {
                r.bytes = std::string_view(at, m.got[k]);
                r.status = r.bytes.empty() ? BatchReadStatus::Empty : BatchReadStatus::Read;
            } else {
                r.status = BatchReadStatus::Failed;
            }
        }
        m.closeLater(std::move(m.fds[k]), k);
    }
    if (m.ringReady) {
        io_uring_submit(&m.ring); // the closes
    }
    return m.results;
}

} // namespace quarnel
