#pragma once

#include "ByteBuffer.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// A string of code page 936 bytes that never holds a zero byte. The absent and the empty text
// are one value; every value owns its bytes, so results never share storage with arguments.
class Text {
public:
    Text() = default;
    // Keeps the bytes before the first zero byte.
    explicit Text(std::string_view bytes);
    explicit Text(const char* zeroTerminated) : Text(std::string_view(zeroTerminated)) {}
    // Takes over buffer's first bytes up to its first zero byte; no copy when it has room for
    // the terminator.
    static Text fromBuffer(ByteBuffer&& buffer);

    const char* c_str() const { return empty() ? "" : buffer_.data(); }
    std::string_view view() const {
        return empty() ? std::string_view() : std::string_view(buffer_.data(), buffer_.size() - 1);
    }
    std::string str() const { return std::string(view()); }
    bool empty() const { return buffer_.size() == 0; }
    // For whoever just made this text: its bytes may be rewritten in place before it is handed
    // out, never with a zero byte.
    char* data() { return buffer_.data(); }
    // The bytes and their terminator.
    ByteBuffer release() && { return std::move(buffer_); }

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }

private:
    ByteBuffer buffer_; // the bytes and a zero byte; nothing at all for the empty text
};

// A counted byte sequence that may hold zero bytes; absent and empty are one value.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string_view bytes) : buffer_(bytes) {}
    explicit Bytes(const char* zeroTerminated) : Bytes(std::string_view(zeroTerminated)) {}
    explicit Bytes(ByteBuffer&& buffer) : buffer_(std::move(buffer)) {}

    int32_t count() const { return static_cast<int32_t>(buffer_.size()); }
    const char* data() const { return buffer_.data(); }
    std::string_view view() const { return buffer_.view(); }
    bool empty() const { return buffer_.size() == 0; }
    ByteBuffer release() && { return std::move(buffer_); }

    friend bool operator==(const Bytes& a, const Bytes& b) { return a.view() == b.view(); }

private:
    ByteBuffer buffer_;
};

// Bytes before the terminator; 0 for the absent text.
int32_t textLength(const Text& t);

// -1, 0 or +1 by unsigned bytes; a proper beginning of the other text is the smaller.
int compareText(const Text& a, const Text& b);

// The parts joined in order, as one new text.
template <std::same_as<Text>... More> Text concatText(const Text& first, const More&... more) {
    // Exactly the total length and the terminator; a stored text even when that is all.
    const size_t length = (first.view().size() + ... + more.view().size());
    ByteBuffer joined = ByteBuffer::allocate(length + 1);
    if (joined.data() == nullptr) {
        throw std::bad_alloc(); // a value that cannot be stored is fatal, as everywhere
    }
    char* at = joined.data();
    for (std::string_view part : {first.view(), more.view()...}) {
        // An empty part has no storage to copy from; memcpy wants some even for no bytes.
        if (!part.empty()) {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        }
    }
    *at = '\0';
    return Text::fromBuffer(std::move(joined));
}

// The last min(n, length) bytes of t, counted in bytes; absent for n <= 0.
Text textRight(const Text& t, int32_t n);

// 1-based byte position of the first match that starts on a character boundary, or -1.
// An empty needle is found at 1 in a non-empty haystack.
int32_t findText(const Text& haystack, const Text& needle);

// 0-based byte offsets of every match of a non-empty needle that starts on a character
// boundary, by findText's rule, leftmost first, each search going on after the match before it.
std::vector<size_t> findAllText(std::string_view haystack, std::string_view needle);
// The same rule over bytes in place, which may hold zero bytes (each is a character of its
// own): 0-based position of the first match, or -1.
int64_t findTextIn(std::string_view haystack, std::string_view needle);

// The bytes of b before its first zero byte.
Text bytesToText(const Bytes& b);
Text bytesToText(Bytes&& b);

// A new text equal to t.
Text copyText(const Text& t);

// The bytes of t without a terminator; absent for the empty text.
Bytes textToBytes(const Text& t);
Bytes textToBytes(Text&& t);

int32_t bitAnd(int32_t a, int32_t b);

// Truncates toward zero to 64 bits and keeps the low 32; non-finite or out-of-range gives 0.
int32_t truncateToInteger(double x);

} // namespace quarnel
