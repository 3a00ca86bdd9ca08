#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>

namespace quarnel {

// What a batched read found for one path.
enum class BatchReadStatus {
    Read,        // bytes holds the whole content
    Empty,       // a regular file of length 0
    TooLarge,    // 2 GiB or more
    NotRegular,  // anything but a regular file, or a path that does not open (error says why)
    OutOfMemory, // no buffer could be had for it
    Failed,      // the read itself failed
    InPieces,    // at least the reader's size for pieces: left open for readPiece
};

struct BatchedFile {
    BatchReadStatus status = BatchReadStatus::Failed;
    // Valid until the reader's next batch.
    std::string_view bytes;
    // The file as it was opened; st_ino is 0 when it did not open.
    struct stat stat {};
    // Why it did not open, or why its read failed (errno); 0 otherwise.
    int error = 0;
};

// Reads whole files a batch at a time into one buffer that it keeps and reuses, so a run
// touches no fresh memory per file. Where the kernel allows, a batch's reads go to it in one
// call (io_uring); elsewhere, as in some containers, they are made one by one. Opens as
// readFileBytes does: without blocking, regular files only; a path too long for one call is
// opened folder by folder. One reader per thread.
//
// It holds no more descriptors at once than its thread's table has room for: a batch larger
// than that is opened and read a part at a time, and a file whose open the system refuses for
// want of descriptors or memory is opened again once the rest of its part is closed, alone.
// Where no buffer can be had for a file, it is left for its pieces.
class BatchReader {
public:
    // allowIoUring false makes every read a plain one, as where the kernel refuses io_uring.
    // A file of piecesFrom bytes or more is not read with its batch but left open to be read a
    // piece at a time, so that one huge file needs no buffer of its size; so is a file that
    // would take the batch's whole files past batchBytes, so that the buffer stays that small.
    // descriptors: how many it may hold open at once; 0 for the room the calling thread's
    // descriptor table has now.
    explicit BatchReader(bool allowIoUring = true, size_t piecesFrom = SIZE_MAX,
                         size_t batchBytes = SIZE_MAX, int descriptors = 0);
    ~BatchReader();
    BatchReader(const BatchReader&) = delete;
    BatchReader& operator=(const BatchReader&) = delete;

    // One result per path (zero-terminated file system bytes), in the same order.
    std::span<const BatchedFile> read(std::span<const char* const> paths);

    // Up to length bytes from offset of the last batch's file k, whose status is InPieces:
    // fewer only where the file ends (as it was opened, or earlier where it shrank). Valid until
    // the next call. Absent when the read fails, or when the file, closed for want of room and
    // opened again, is no longer the one first opened; throws std::bad_alloc when no buffer can
    // be had.
    std::optional<std::string_view> readPiece(size_t k, uint64_t offset, size_t length);

    // Lets go of the buffer if a large file made it grow, invalidating the last batch: so that
    // it is let go on the thread that read, never on the one that drops the reader.
    void shrink();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quarnel
