#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

// A string of code page 936 bytes that never holds a zero byte. The absent and the empty text
// are one value; every value owns its bytes, so results never share storage with arguments.
class Text {
public:
    Text() = default;
    // Keeps the bytes before the first zero byte.
    explicit Text(std::string_view bytes);
    explicit Text(const char* zeroTerminated) : Text(std::string_view(zeroTerminated)) {}
    // Takes over the buffer, cut at its first zero byte; no copy.
    static Text adopt(std::string&& bytes);

    const char* c_str() const { return bytes_.c_str(); }
    std::string_view view() const { return bytes_; }
    const std::string& str() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    std::string release() && { return std::move(bytes_); }

    friend bool operator==(const Text&, const Text&) = default;

private:
    std::string bytes_;
};

// A counted byte sequence that may hold zero bytes; absent and empty are one value.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    explicit Bytes(std::string&& bytes) : bytes_(std::move(bytes)) {}
    explicit Bytes(const char* zeroTerminated) : bytes_(zeroTerminated) {}

    int32_t count() const { return static_cast<int32_t>(bytes_.size()); }
    const char* data() const { return bytes_.data(); }
    std::string_view view() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    std::string release() && { return std::move(bytes_); }

    friend bool operator==(const Bytes&, const Bytes&) = default;

private:
    std::string bytes_;
};

// Bytes before the terminator; 0 for the absent text.
int32_t textLength(const Text& t);

// -1, 0 or +1 by unsigned bytes; a proper beginning of the other text is the smaller.
int compareText(const Text& a, const Text& b);

// The parts joined in order, as one new text.
template <std::same_as<Text>... More> Text concatText(const Text& first, const More&... more) {
    std::string joined;
    joined.reserve((first.view().size() + ... + more.view().size()));
    joined.append(first.view());
    (joined.append(more.view()), ...);
    return Text::adopt(std::move(joined));
}

// The last min(n, length) bytes of t, counted in bytes; absent for n <= 0.
Text textRight(const Text& t, int32_t n);

// 1-based byte position of the first match that starts on a character boundary, or -1.
// An empty needle is found at 1 in a non-empty haystack.
int32_t findText(const Text& haystack, const Text& needle);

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
