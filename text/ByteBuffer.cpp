#include "ByteBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace quarnel {

ByteBuffer::ByteBuffer(std::string_view bytes) {
    if (!bytes.empty()) {
        *this = allocate(bytes.size());
        if (data_ == nullptr) {
            throw std::bad_alloc(); // a value that cannot be stored is fatal, as everywhere
        }
        std::memcpy(data_, bytes.data(), bytes.size());
    }
}

void releasePages(void* data, size_t size) {
    constexpr size_t worthIt = size_t{32} << 20;
    constexpr size_t slice = size_t{8} << 20;
    if (data == nullptr || size < worthIt) {
        return;
    }
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages inside the block only: the allocator keeps its own records just before it.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    for (uintptr_t at = begin; at < end; at += slice) {
        ::madvise(reinterpret_cast<void*>(at), std::min<uintptr_t>(slice, end - at), MADV_DONTNEED);
    }
}

void preferLargePages(void* data, size_t size) {
    constexpr uintptr_t large = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + large - 1) & ~(large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(large - 1);
    if (data != nullptr && begin < end) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

char* mapLargePages(size_t size) {
    constexpr size_t large = size_t{2} << 20;
    if (size == 0 || size % large != 0) {
        return nullptr;
    }
    void* p =
        ::mmap(nullptr, size + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    // Mapped one page over, then trimmed to the boundary on both sides.
    auto* mapped = static_cast<char*>(p);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(p) + large - 1) & ~(uintptr_t{large} - 1);
    auto* data = reinterpret_cast<char*>(at);
    if (data > mapped) {
        ::munmap(mapped, static_cast<size_t>(data - mapped));
    }
    const size_t after = static_cast<size_t>(mapped + size + large - (data + size));
    if (after > 0) {
        ::munmap(data + size, after);
    }
    preferLargePages(data, size);
    return data;
}

void unmapLargePages(char* data, size_t size) {
    if (data != nullptr) {
        ::munmap(data, size);
    }
}

namespace {

// Blocks this large are mappings of their own, asked for in 2 MiB pages as a whole, so that
// each stays one mapping that grows by moving its pages, never by copying them. (Advice on
// part of a block would split its mapping, and a split mapping cannot be moved.)
constexpr size_t mappedFrom = size_t{4} << 20;

bool isMapped(size_t size) {
    return size >= mappedFrom;
}

size_t mappedLength(size_t size) {
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

char* mapBlock(size_t size) {
    void* p = ::mmap(nullptr, mappedLength(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    ::madvise(p, mappedLength(size), MADV_HUGEPAGE);
    return static_cast<char*>(p);
}

void freeBlock(char* data, size_t size) {
    if (data == nullptr) {
        return;
    }
    releasePages(data, size);
    if (isMapped(size)) {
        ::munmap(data, mappedLength(size));
    } else {
        std::free(data);
    }
}

} // namespace

ByteBuffer::~ByteBuffer() {
    freeBlock(data_, size_);
}

ByteBuffer ByteBuffer::allocate(size_t size) {
    ByteBuffer buffer;
    if (size > 0) {
        buffer.data_ = isMapped(size) ? mapBlock(size) : static_cast<char*>(std::malloc(size));
        buffer.size_ = buffer.data_ != nullptr ? size : 0;
    }
    return buffer;
}

bool ByteBuffer::resize(size_t size) {
    if (size == 0) {
        *this = ByteBuffer();
        return true;
    }
    if (isMapped(size_) != isMapped(size)) {
        // Across the line between the two kinds of block: a copy, of at most the smaller size.
        ByteBuffer moved = allocate(size);
        if (moved.data_ == nullptr) {
            return false;
        }
        if (size_ > 0) {
            std::memcpy(moved.data_, data_, std::min(size, size_));
        }
        *this = std::move(moved);
        return true;
    }
    char* grown = nullptr;
    if (isMapped(size)) {
        if (size < size_) {
            releasePages(data_ + size, size_ - size); // the tail, a slice at a time
        }
        void* p = ::mremap(data_, mappedLength(size_), mappedLength(size), MREMAP_MAYMOVE);
        grown = p != MAP_FAILED ? static_cast<char*>(p) : nullptr;
    } else {
        grown = static_cast<char*>(std::realloc(data_, size));
    }
    if (grown == nullptr) {
        return false;
    }
    data_ = grown;
    size_ = size;
    return true;
}

} // namespace quarnel
