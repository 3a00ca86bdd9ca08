#include "BatchReader.h"

#include "ByteBuffer.h"

#include "Folder.h"
#include "RingMemory.h"
#include "RunBudget.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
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
    // Room for size bytes, the first keep of them kept; false, with the buffer as it was, when
    // no memory can be had.
    bool fit(size_t size, size_t keep = 0) {
        if (size <= capacity_ && (capacity_ <= keptCapacity || size > capacity_ / 8)) {
            return true;
        }
        const size_t grown = size > capacity_ ? std::min(2 * capacity_, keptCapacity) : 0;
        const size_t want = std::max({(size + size / 4 + step - 1) / step * step, grown, step});
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED && want > size) {
            // Under a limit, exactly what is needed may still be had.
            return fitExactly(size, keep);
        }
        if (p == MAP_FAILED) {
            return false;
        }
        take(static_cast<char*>(p), want, keep);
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

    bool fitExactly(size_t size, size_t keep) {
        const size_t want = std::max((size + step - 1) / step * step, step);
        void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return false;
        }
        take(static_cast<char*>(p), want, keep);
        return true;
    }

    void take(char* p, size_t want, size_t keep) {
        // Touched in advance, a slice at a time: touching a huge mapping in one go holds the
        // process's memory map for as long, and the window's thread would wait on it.
        constexpr size_t slice = size_t(8) << 20;
        for (size_t at = 0; at < want; at += slice) {
            if (::madvise(p + at, std::min(slice, want - at), MADV_POPULATE_WRITE) != 0) {
                break; // an older kernel, or no memory yet: the reads fault the pages in instead
            }
        }
        if (keep > 0 && data_ != nullptr) {
            std::memcpy(p, data_, std::min(keep, capacity_));
        }
        release();
        data_ = p;
        capacity_ = want;
    }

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

    // Where to open path (zero-terminated) from, so that it opens as open(2) would open it;
    // none (a null name) for a path that one call cannot take, which is opened folder by folder.
    Place placeOf(const char* path) {
        const std::string_view p(path);
        const size_t slash = p.rfind('/');
        if (slash == std::string_view::npos || slash == 0) {
            return {AT_FDCWD, p.size() < PATH_MAX ? path : nullptr};
        }
        const std::string_view folder = p.substr(0, slash);
        if (folder.size() >= PATH_MAX) {
            return {AT_FDCWD, nullptr};
        }
        if (folders_.empty() || folder != name_) {
            name_.assign(folder);
            Descriptor fd(::open(name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!fd.valid()) {
                // Whatever is wrong with the path, open says it as it always has.
                name_.clear();
                return {AT_FDCWD, p.size() < PATH_MAX ? path : nullptr};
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

constexpr int openFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Stands for an open the ring never gave an answer for: it is made again without the ring.
constexpr int notAnswered = INT_MIN;

// Below this many descriptors, a closed file is closed at once rather than through the ring, so
// that the next part of a batch finds its room.
constexpr int closeThroughRingFrom = 64;

} // namespace

struct BatchReader::Impl {
    io_uring ring{};
    bool ringReady = false;
    size_t piecesFrom = SIZE_MAX;
    size_t batchBytes = SIZE_MAX;
    // How many descriptors the reader may hold at once: the files of one part of a batch and
    // their folders, and the files left open for their pieces.
    int atOnce = 1 << 16;
    ReusableBuffer buffer;
    ReusableBuffer pieces;
    std::vector<Descriptor> left; // the last batch's files left open for readPiece, by index
    // Files left for their pieces that were closed for want of room: their paths, to open again.
    std::vector<std::string> leftPaths;
    size_t leftOpen = 0;
    Descriptor reopened; // one of those, open again
    size_t reopenedIndex = SIZE_MAX;
    std::vector<BatchedFile> results;
    std::vector<Descriptor> fds;
    std::vector<int> opened;
    std::vector<size_t> offsets;
    std::vector<size_t> got;
    std::vector<size_t> refused;
    BatchFolders folders;
    uint32_t batch = 0;
    size_t total = 0; // bytes of this batch's whole files in the buffer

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
            submitAll();
            sqe = io_uring_get_sqe(&ring);
        }
        return sqe;
    }

    // Hands every queued request to the kernel, however many calls it takes: a kernel that
    // refuses one request (a path too long, say) answers it with an error and, without
    // IORING_SETUP_SUBMIT_ALL, takes none after it in that call. Completions are taken off the
    // ring meanwhile where it is full, each given to seen. False when the kernel takes no more.
    template <typename Seen> bool submitAll(Seen seen) {
        for (int stuck = 0; io_uring_sq_ready(&ring) > 0;) {
            const int submitted = io_uring_submit(&ring);
            if (submitted > 0) {
                stuck = 0;
                continue;
            }
            if (submitted == -EINTR) {
                continue;
            }
            if (submitted != 0 && submitted != -EAGAIN && submitted != -EBUSY) {
                return false;
            }
            // The completions fill the ring, or the kernel is short of memory for a moment.
            bool took = false;
            io_uring_cqe* cqe = nullptr;
            while (io_uring_peek_cqe(&ring, &cqe) == 0 && cqe != nullptr) {
                seen(cqe);
                io_uring_cqe_seen(&ring, cqe);
                took = true;
            }
            if (!took && ++stuck > 100) {
                return false;
            }
            if (!took) {
                ::usleep(1000);
            }
        }
        return true;
    }
    bool submitAll() {
        return submitAll([](io_uring_cqe*) {});
    }

    // Hands every queued request to the kernel and waits for `expected` completions of this
    // batch's `request`s, giving each to done(k, result). False if the kernel took no more
    // requests or the wait itself failed: those not completed may still be under way.
    template <typename Done> bool complete(Request request, size_t expected, Done done) {
        size_t seen = 0;
        auto take = [&](io_uring_cqe* cqe) {
            const uint64_t tag = io_uring_cqe_get_data64(cqe);
            if ((tag & ~uint64_t{0xFFFFFFFFu}) == (tagOf(request, batch, 0))) {
                done(static_cast<size_t>(tag & 0xFFFFFFFFu), cqe->res);
                ++seen;
            }
        };
        if (!submitAll(take)) {
            return false;
        }
        while (seen < expected) {
            io_uring_cqe* cqe = nullptr;
            const int waited = io_uring_wait_cqe(&ring, &cqe);
            if (waited == -EINTR || waited == -EAGAIN) {
                continue;
            }
            if (waited != 0) {
                return false;
            }
            take(cqe);
            io_uring_cqe_seen(&ring, cqe);
        }
        return true;
    }

    // Closes fd, through the ring where there is one and room to wait for it; its completion is
    // not waited for.
    void closeLater(Descriptor fd, size_t k) {
        io_uring_sqe* sqe = ringReady && atOnce >= closeThroughRingFrom ? entry() : nullptr;
        if (sqe == nullptr) {
            return; // closed here, as fd goes
        }
        io_uring_prep_close(sqe, fd.release());
        io_uring_sqe_set_data64(sqe, tagOf(Request::Close, batch, k));
    }

    // Gives up the ring after it failed: closing it waits for what is under way, and drops the
    // requests it never took.
    void dropRing() {
        handOverRingMemory(ring);
        io_uring_queue_exit(&ring);
        ringReady = false;
    }

    void openPart(std::span<const char* const> paths, size_t from, size_t to);
    void takePart(std::span<const char* const> paths, size_t from, size_t to);
    void readPart(std::span<const char* const> paths, size_t from, size_t to);
    void readAlone(std::span<const char* const> paths, size_t k);
    void leaveForPieces(const char* path, size_t k, Descriptor fd);
};

BatchReader::BatchReader(bool allowIoUring, size_t piecesFrom, size_t batchBytes, int descriptors)
    : impl_(std::make_unique<Impl>()) {
    impl_->piecesFrom = piecesFrom;
    impl_->batchBytes = batchBytes;
    // Refused in some sandboxes; the plain reads then serve. A kernel that takes every request
    // of a call, whatever it refuses among them, is asked to.
    if (allowIoUring) {
        io_uring_params params{};
        params.flags = IORING_SETUP_SUBMIT_ALL;
        impl_->ringReady = io_uring_queue_init_params(ringEntries, &impl_->ring, &params) == 0 ||
                           io_uring_queue_init(ringEntries, &impl_->ring, 0) == 0;
    }
    if (impl_->ringReady) {
        takeOverRingMemory(impl_->ring);
    }
    // The ring's own descriptor and one to spare (a long path's folder) are kept aside.
    impl_->atOnce = std::max(2, (descriptors > 0 ? descriptors : freeDescriptorsHere()) - 2);
}

BatchReader::~BatchReader() = default;

void BatchReader::shrink() {
    impl_->buffer.shrink();
}

std::optional<std::string_view> BatchReader::readPiece(size_t k, uint64_t offset, size_t length) {
    Impl& m = *impl_;
    int fd = k < m.left.size() ? m.left[k].get() : -1;
    if (fd < 0 && k < m.leftPaths.size() && !m.leftPaths[k].empty()) {
        // Closed for want of room: opened again, and only if it is still the file first opened.
        if (m.reopenedIndex != k) {
            m.reopened.reset();
            m.reopenedIndex = SIZE_MAX;
            Descriptor again = openLongPath(m.leftPaths[k], openFlags);
            struct stat now {};
            if (!again.valid() || ::fstat(again.get(), &now) != 0 ||
                !(identityOf(now) == identityOf(m.results[k].stat))) {
                return std::nullopt;
            }
            m.reopened = std::move(again);
            m.reopenedIndex = k;
        }
        fd = m.reopened.get();
    }
    if (fd < 0) {
        return std::nullopt;
    }
    const auto size = static_cast<uint64_t>(m.results[k].stat.st_size);
    length = static_cast<size_t>(std::min<uint64_t>(length, size - std::min(offset, size)));
    if (length == 0) {
        return std::string_view();
    }
    if (!m.pieces.fit(length)) {
        runBudget().refused(Shortage::Memory);
        throw std::bad_alloc();
    }
    size_t got = 0;
    if (!finishRead(fd, m.pieces.data(), length, got, offset)) {
        return std::nullopt;
    }
    return std::string_view(m.pieces.data(), got);
}

// Opens the files of paths[from, to): through the ring where it serves, one by one otherwise,
// and a path too long for one call folder by folder. Each opened[k] is a descriptor or -errno.
void BatchReader::Impl::openPart(std::span<const char* const> paths, size_t from, size_t to) {
    size_t queuedOpens = 0;
    for (size_t k = from; k < to; ++k) {
        if (paths[k] == nullptr || *paths[k] == '\0') {
            opened[k] = -ENOENT;
            continue;
        }
        const BatchFolders::Place place = folders.placeOf(paths[k]);
        if (place.name == nullptr) {
            // Never handed to the kernel in one piece: it would refuse the request, and,
            // before it took every request of a call, every one after it.
            Descriptor fd = openLongPath(paths[k], openFlags);
            opened[k] = fd.valid() ? fd.release() : -errno;
            continue;
        }
        io_uring_sqe* sqe = ringReady ? entry() : nullptr;
        if (sqe == nullptr) {
            const int fd = ::openat(place.folder, place.name, openFlags);
            opened[k] = fd >= 0 ? fd : -errno;
            continue;
        }
        opened[k] = notAnswered;
        io_uring_prep_openat(sqe, place.folder, place.name, openFlags, 0);
        io_uring_sqe_set_data64(sqe, tagOf(Request::Open, batch, k));
        ++queuedOpens;
    }
    if (ringReady &&
        !complete(Request::Open, queuedOpens, [&](size_t k, int fd) { opened[k] = fd; })) {
        // Closing the ring waits for the opens under way; the descriptors of those it answered
        // and nobody saw are unknown. The opens never answered are made again, one by one.
        dropRing();
        for (size_t k = from; k < to; ++k) {
            if (opened[k] == notAnswered) {
                const BatchFolders::Place place = folders.placeOf(paths[k]);
                const int fd = ::openat(place.folder, place.name, openFlags);
                opened[k] = fd >= 0 ? fd : -errno;
            }
        }
    }
    folders.forget();
}

void BatchReader::Impl::leaveForPieces(const char* path, size_t k, Descriptor fd) {
    results[k].status = BatchReadStatus::InPieces;
    if (left.size() < results.size()) {
        left.resize(results.size());
    }
    // Held open for its pieces while there is room; closed otherwise, and opened again when
    // its pieces are read.
    if (static_cast<int>(leftOpen) < std::max(1, atOnce / 4)) {
        left[k] = std::move(fd);
        ++leftOpen;
        return;
    }
    if (leftPaths.size() < results.size()) {
        leftPaths.resize(results.size());
    }
    leftPaths[k].assign(path);
}

// Takes over what openPart opened: which files are regular, read whole, left for their
// pieces, or refused for want of descriptors or memory (tried again alone).
void BatchReader::Impl::takePart(std::span<const char* const> paths, size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
        BatchedFile& r = results[k];
        Descriptor fd(opened[k]);
        if (opened[k] == -ENAMETOOLONG) {
            fd = openLongPath(paths[k], openFlags);
            opened[k] = fd.valid() ? 0 : -errno;
        }
        if (!fd.valid() && isShortage(-opened[k])) {
            refused.push_back(k);
            continue;
        }
        const bool stated = fd.valid() && ::fstat(fd.get(), &r.stat) == 0;
        if (!stated || !S_ISREG(r.stat.st_mode)) {
            r.status = BatchReadStatus::NotRegular;
            r.error = !fd.valid() ? -opened[k] : !stated ? errno : 0;
            r.stat = {};
            if (fd.valid()) {
                closeLater(std::move(fd), k);
            }
            continue;
        }
        if (r.stat.st_size == 0 || r.stat.st_size >= tooLarge) {
            r.status = r.stat.st_size == 0 ? BatchReadStatus::Empty : BatchReadStatus::TooLarge;
            closeLater(std::move(fd), k);
            continue;
        }
        const auto size = static_cast<uint64_t>(r.stat.st_size);
        if (size >= piecesFrom || size > batchBytes - total) {
            leaveForPieces(paths[k], k, std::move(fd));
            continue;
        }
        fds[k] = std::move(fd);
        offsets[k] = total;
        total += static_cast<size_t>(r.stat.st_size);
    }
}

// Reads the whole files that takePart kept, into the buffer after those of the parts before,
// and closes them.
void BatchReader::Impl::readPart(std::span<const char* const> paths, size_t from, size_t to) {
    size_t first = SIZE_MAX;
    for (size_t k = from; k < to && first == SIZE_MAX; ++k) {
        first = fds[k].valid() ? offsets[k] : first;
    }
    if (first == SIZE_MAX) {
        return;
    }
    if (!buffer.fit(total, first)) {
        // No memory for them whole: each is read a piece at a time instead.
        runBudget().refused(Shortage::Memory);
        total = first;
        for (size_t k = from; k < to; ++k) {
            if (fds[k].valid()) {
                leaveForPieces(paths[k], k, std::move(fds[k]));
            }
        }
        return;
    }
    size_t queued = 0;
    for (size_t k = from; k < to; ++k) {
        if (!fds[k].valid()) {
            continue;
        }
        if (io_uring_sqe* sqe = ringReady ? entry() : nullptr) {
            io_uring_prep_read(sqe, fds[k].get(), buffer.data() + offsets[k],
                               static_cast<unsigned>(results[k].stat.st_size), 0);
            io_uring_sqe_set_data64(sqe, tagOf(Request::Read, batch, k));
            ++queued;
        }
    }
    // A failed or interrupted request is simply read again below.
    if (ringReady && !complete(Request::Read, queued, [&](size_t k, int read) {
            got[k] = read > 0 ? static_cast<size_t>(read) : 0;
        })) {
        dropRing(); // waits for the reads under way, so none lands in the buffer later
        std::fill(got.begin() + static_cast<ptrdiff_t>(from),
                  got.begin() + static_cast<ptrdiff_t>(to), 0);
    }
    for (size_t k = from; k < to; ++k) {
        if (!fds[k].valid()) {
            continue;
        }
        BatchedFile& r = results[k];
        char* at = buffer.data() + offsets[k];
        if (finishRead(fds[k].get(), at, static_cast<size_t>(r.stat.st_size), got[k])) {
            r.status = BatchReadStatus::Read;
        } else {
            r.status = BatchReadStatus::Failed;
            r.error = errno;
        }
        closeLater(std::move(fds[k]), k);
    }
    if (ringReady) {
        submitAll(); // the closes
    }
}

// A file whose open was refused for want of room, opened again now that the rest of its part
// is closed; refused once more, it truly cannot be opened.
void BatchReader::Impl::readAlone(std::span<const char* const> paths, size_t k) {
    Descriptor fd = openLongPath(paths[k], openFlags);
    opened[k] = fd.valid() ? fd.release() : -errno;
    if (opened[k] == -EMFILE || opened[k] == -ENFILE) {
        // Whatever else this thread holds may be the cause: nothing but this file, then.
        const bool hadLeft = leftOpen > 0 || reopened.valid();
        reopened.reset();
        reopenedIndex = SIZE_MAX;
        for (size_t j = 0; j < left.size() && hadLeft; ++j) {
            if (left[j].valid()) {
                left[j].reset();
                leftPaths.resize(results.size());
                leftPaths[j].assign(paths[j]);
            }
        }
        leftOpen = 0;
        if (hadLeft) {
            Descriptor again = openLongPath(paths[k], openFlags);
            opened[k] = again.valid() ? again.release() : -errno;
        }
    }
    if (opened[k] < 0 && isShortage(-opened[k])) {
        results[k].status =
            -opened[k] == ENOMEM ? BatchReadStatus::OutOfMemory : BatchReadStatus::NotRegular;
        results[k].error = -opened[k];
        return;
    }
    takePart(paths, k, k + 1);
    readPart(paths, k, k + 1);
}

std::span<const BatchedFile> BatchReader::read(std::span<const char* const> paths) {
    Impl& m = *impl_;
    const size_t n = paths.size();
    m.left.clear();
    m.leftPaths.clear();
    m.leftOpen = 0;
    m.reopened.reset();
    m.reopenedIndex = SIZE_MAX;
    m.results.assign(n, BatchedFile{});
    m.fds.clear();
    m.fds.resize(n);
    m.offsets.assign(n, 0);
    m.got.assign(n, 0);
    m.opened.assign(n, -1);
    m.total = 0;
    ++m.batch;

    // Each file may take its folder's descriptor beside its own while its part is opened.
    size_t part = static_cast<size_t>(std::max(1, m.atOnce / 2));
    for (size_t from = 0; from < n;) {
        const size_t to = std::min(n, from + part);
        m.refused.clear();
        m.openPart(paths, from, to);
        m.takePart(paths, from, to);
        m.readPart(paths, from, to);
        if (!m.refused.empty()) {
            // The system has less room than the reader thought: smaller parts from here on.
            runBudget().refused(Shortage::Descriptors);
            m.atOnce = std::max(2, m.atOnce / 2);
            part = static_cast<size_t>(std::max(1, m.atOnce / 2));
            const std::vector<size_t> alone = m.refused;
            for (const size_t k : alone) {
                m.readAlone(paths, k);
            }
        }
        from = to;
    }
    // The views last: the buffer may have moved while the batch grew.
    for (size_t k = 0; k < n; ++k) {
        BatchedFile& r = m.results[k];
        if (r.status == BatchReadStatus::Read) {
            r.bytes = std::string_view(m.buffer.data() + m.offsets[k], m.got[k]);
            r.status = r.bytes.empty() ? BatchReadStatus::Empty : BatchReadStatus::Read;
        }
    }
    return m.results;
}

} // namespace quarnel
