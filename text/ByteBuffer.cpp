#include "ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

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
    std::free(data_);
}

ByteBuffer ByteBuffer::allocate(size_t size) {
    ByteBuffer buffer;
    if (size > 0) {
        buffer.data_ = static_cast<char*>(std::malloc(size));
        buffer.size_ = buffer.data_ != nullptr ? size : 0;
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
    return true;
}

} // namespace quarnel
