#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <sys/stat.h>

namespace quarnel {

// What a batched read found for one path.
enum class BatchReadStatus {
    Read,        // bytes holds the whole content
    Empty,       // a regular file of length 0
    TooLarge,    // 2 GiB or more
    NotRegular,  // anything but a regular file, or a path that does not open
    OutOfMemory, // no buffer could be had for it
    Failed,      // the read itself failed
};

struct BatchedFile {
    BatchReadStatus status = BatchReadStatus::Failed;
    // Valid until the reader's next batch.
    std::string_view bytes;
    // The file as it was opened; st_ino is 0 when it did not open.
    struct stat stat {};
};

// Reads whole files a batch at a time into one buffer that it keeps and reuses, so a run
// touches no fresh memory per file. Where the kernel allows, a batch's reads go to it in one
// call (io_uring); elsewhere, as in some containers, they are made one by one. Opens as
// readFileBytes does: without blocking, regular files only. One reader per thread.
class BatchReader {
public:
    // allowIoUring false makes every read a plain one, as where the kernel refuses io_uring.
    explicit BatchReader(bool allowIoUring = true);
    ~BatchReader();
    BatchReader(const BatchReader&) = delete;
    BatchReader& operator=(const BatchReader&) = delete;

    // One result per path (zero-terminated file system bytes), in the same order.
    std::span<const BatchedFile> read(std::span<const char* const> paths);

    // Lets go of the buffer if a large file made it grow, invalidating the last batch: so that
    // it is let go on the thread that read, never on the one that drops the reader.
    void shrink();

    bool usesIoUring() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quarnel
