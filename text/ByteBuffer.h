#pragma once

#include <cstddef>
#include <string_view>

namespace quarnel {

// An owned block of memory: from malloc, or a mapping of its own when large. Text and Bytes
// keep their bytes in one, so that a buffer filled by a system call or grown in place becomes a
// value without a copy, and without the zero fill that a string's resize would cost on every
// large file.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::string_view bytes);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer& other) : ByteBuffer(other.view()) {}
    ByteBuffer(ByteBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    ByteBuffer& operator=(ByteBuffer other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }

    // size bytes of uninitialised storage; an empty buffer when they cannot be had.
    static ByteBuffer allocate(size_t size);

    // Grows or shrinks to size, keeping the bytes that fit; false, with nothing changed, when
    // the storage cannot be had.
    bool resize(size_t size);

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

// Gives the pages of a large block back to the system a slice at a time, before it is freed or
// unmapped: unmapping a gigabyte at once holds the process's memory map for a few hundred
// milliseconds, and every other thread that maps or grows memory meanwhile (the window's, say)
// waits. The bytes read as zeros afterwards; the block stays the caller's to free. Small blocks
// are left alone.
void releasePages(void* data, size_t size);

// Asks for the block's memory in 2 MiB pages, where the system gives them on request: a large
// block then faults once per 2 MiB rather than once per 4 KiB, and on a virtual machine each
// fault costs microseconds. Only whole 2 MiB stretches inside the block can be so backed.
void preferLargePages(void* data, size_t size);

// size bytes (a whole number of 2 MiB pages) of fresh anonymous memory, starting on a 2 MiB
// boundary and asked for in 2 MiB pages; nullptr when it cannot be had. Only the block itself
// stays mapped, so it takes no more address space than its size. Given back with
// unmapLargePages.
char* mapLargePages(size_t size);

// Gives back a block that mapLargePages made, of the size it was asked for.
void unmapLargePages(char* data, size_t size);

} // namespace quarnel
