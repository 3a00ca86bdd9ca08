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

ByteBuffer::~ByteBuffer() {
    releasePages(data_, size_);
    std::free(data_);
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

namespace {

// Blocks this large come from their own mapping, whose flags then stay with them.
constexpr size_t largePagesFrom = size_t{4} << 20;

} // namespace

ByteBuffer ByteBuffer::allocate(size_t size) {
    ByteBuffer buffer;
    if (size > 0) {
        buffer.data_ = static_cast<char*>(std::malloc(size));
        buffer.size_ = buffer.data_ != nullptr ? size : 0;
        if (buffer.size_ >= largePagesFrom) {
            preferLargePages(buffer.data_, buffer.size_);
        }
    }
    return buffer;
}

bool ByteBuffer::resize(size_t size) {
    if (size == 0) {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
        return true;
    }
    // A large block grows by remapping its pages, not by copying them.
    auto* grown = static_cast<char*>(std::realloc(data_, size));
    if (grown == nullptr) {
        return false;
    }
    data_ = grown;
    size_ = size;
    if (size_ >= largePagesFrom) {
        preferLargePages(data_, size_);
    }
    return true;
}

} // namespace quarnel
