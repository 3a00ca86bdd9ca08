#include "Text.h"

#include "FindBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quarnel {

Text::Text(std::string_view bytes) {
    const size_t length = std::min(bytes.find('\0'), bytes.size());
    if (length > 0) {
        ByteBuffer buffer = ByteBuffer::allocate(length + 1);
        if (buffer.data() == nullptr) {
            throw std::bad_alloc(); // a value that cannot be stored is fatal, as everywhere
        }
        std::memcpy(buffer.data(), bytes.data(), length);
        buffer.data()[length] = '\0';
        buffer_ = std::move(buffer);
    }
}

Text Text::fromBuffer(ByteBuffer&& buffer) {
    Text t;
    // Searched as a view: an empty buffer has no storage, and memchr wants some even for
    // no bytes.
    const size_t length = std::min(buffer.view().find('\0'), buffer.size());
    if (length == 0) {
        return t;
    }
    // Room for the terminator: in place when the buffer had it already.
    if (length + 1 != buffer.size() && !buffer.resize(length + 1)) {
        throw std::bad_alloc();
    }
    buffer.data()[length] = '\0';
    t.buffer_ = std::move(buffer);
    return t;
}

int32_t textLength(const Text& t) {
    return static_cast<int32_t>(t.view().size());
}

int compareText(const Text& a, const Text& b) {
    // Neither side holds a zero byte, so the terminator rule is the shorter-is-smaller rule.
    int c = a.view().compare(b.view());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Text textRight(const Text& t, int32_t n) {
    if (n <= 0) {
        return {};
    }
    std::string_view v = t.view();
    size_t k = std::min<size_t>(static_cast<size_t>(n), v.size());
    return Text(v.substr(v.size() - k));
}

namespace {

// Whether offset `at` starts a character, given that `from` is known to start one. Any byte
// below 0x80 ends a character, so only the run of high bytes just before `at` needs counting.
bool startsCharacter(const unsigned char* h, size_t from, size_t at) {
    size_t k = at;
    while (k > from && h[k - 1] >= 0x80) {
        --k;
    }
    return (at - k) % 2 == 0;
}

} // namespace

int64_t findTextIn(std::string_view h, std::string_view n) {
    if (n.empty()) {
        return h.empty() ? -1 : 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(h.data());
    size_t boundary = 0; // a known character start at or before the next candidate
    size_t from = 0;
    while (from + n.size() <= h.size()) {
        const char* hit = findBytes(h.data() + from, h.size() - from, n.data(), n.size());
        if (hit == nullptr) {
            return -1;
        }
        const auto at = static_cast<size_t>(hit - h.data());
        if (startsCharacter(bytes, boundary, at)) {
            return static_cast<int64_t>(at);
        }
        // `at` is a second byte, so the character ends with it.
        boundary = at + 1;
        from = at + 1;
    }
    return -1;
}

std::vector<size_t> findAllText(std::string_view haystack, std::string_view needle) {
    std::vector<size_t> found;
    if (needle.empty()) {
        return found;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
    size_t boundary = 0;
    size_t from = 0;
    while (from + needle.size() <= haystack.size()) {
        const char* hit =
            findBytes(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
        if (hit == nullptr) {
            break;
        }
        const auto at = static_cast<size_t>(hit - haystack.data());
        if (startsCharacter(bytes, boundary, at)) {
            found.push_back(at);
            boundary = at;
            from = at + needle.size();
        } else {
            boundary = at + 1;
            from = at + 1;
        }
    }
    return found;
}

int32_t findText(const Text& haystack, const Text& needle) {
    const int64_t at = findTextIn(haystack.view(), needle.view());
    return at < 0 ? -1 : static_cast<int32_t>(at + 1);
}

Text bytesToText(const Bytes& b) {
    return Text(b.view());
}

Text bytesToText(Bytes&& b) {
    return Text::fromBuffer(std::move(b).release());
}

Text copyText(const Text& t) {
    return t;
}

Bytes textToBytes(const Text& t) {
    return Bytes(t.view());
}

Bytes textToBytes(Text&& t) {
    ByteBuffer buffer = std::move(t).release();
    if (buffer.size() > 0) {
        buffer.resize(buffer.size() - 1); // drops the terminator
    }
    return Bytes(std::move(buffer));
}

int32_t bitAnd(int32_t a, int32_t b) {
    return a & b;
}

int32_t truncateToInteger(double x) {
    constexpr double twoTo63 = 9223372036854775808.0;
    if (!std::isfinite(x) || x >= twoTo63 || x < -twoTo63) {
        return 0;
    }
    auto whole = static_cast<int64_t>(x); // truncates toward zero
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

} // namespace quarnel
