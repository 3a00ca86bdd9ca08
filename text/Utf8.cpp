/*
 * Checks, decodes, encodes and searches UTF-8 directly on its bytes. The rules for a well-formed
 * character sit in one place, sequenceLength, and both isUtf8 and utf8CharAt rest on it, so the
 * check and the decoder agree on what a character is. No state is kept between calls, and the
 * views handed back point into the caller's bytes, which must outlive them.
 */
#include "Utf8.h"

#include "FindBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarnel {

namespace {

// Whether the eight bytes at p are all ASCII.
bool eightAscii(const unsigned char* p) {
    uint64_t word;
    // The copy allows p at any alignment; the mask is the same in each byte, so byte order does
    // not matter.
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

bool continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed sequence at p (end excluded), or 0. The ranges are those of
// the Unicode standard's table of well-formed byte sequences.
size_t sequenceLength(const unsigned char* p, const unsigned char* end) {
    // Read before any length check, so p must lie before end.
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return 1;
    }
    const size_t left = static_cast<size_t>(end - p);
    // 0xC0 and 0xC1 are left out: they could only spell characters below U+0080, in overlong form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return left >= 2 && continuation(p[1]) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // The length test must come first, as it guards the reads of p[1] and p[2]. The second
        // byte is tested below, by a range that never exceeds that of a continuation byte.
        if (left < 3 || !continuation(p[2])) {
            return 0;
        }
        const unsigned char b1 = p[1];
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        // For example ED A0 80 would spell U+D800; 0xA0 is above 0x9F, so it gives 0.
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
        return b1 >= low && b1 <= high ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !continuation(p[2]) || !continuation(p[3])) {
            return 0;
        }
        const unsigned char b1 = p[1];
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        return b1 >= low && b1 <= high ? 4 : 0;
    }
    // Reached by a stray continuation byte and by the leads 0xC0, 0xC1 and 0xF5 to 0xFF.
    return 0;
}

} // namespace

bool isUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    while (p < end) {
        // Most of a page or a script is ASCII: eight bytes at a time there.
        if (end - p >= 8 && eightAscii(p)) {
            // p stays on a character boundary, since each ASCII byte is a whole character.
            p += 8;
            continue;
        }
        const size_t length = sequenceLength(p, end);
        if (length == 0) {
            return false;
        }
        p += length;
    }
    return true;
}

std::string_view withoutByteOrderMark(std::string_view bytes) {
    return bytes.starts_with(utf8ByteOrderMark) ? bytes.substr(utf8ByteOrderMark.size()) : bytes;
}

std::optional<std::string_view> utf8FileText(std::string_view bytes) {
    const std::string_view body = withoutByteOrderMark(bytes);
    // Checked before the cut at the zero byte, so a malformed byte after it still makes the result
    // absent.
    if (!isUtf8(body)) {
        return std::nullopt;
    }
    return body.substr(0, std::min(body.find('\0'), body.size()));
}

Utf8Char utf8CharAt(std::string_view bytes, size_t at) {
    // at must be below bytes.size(), since the byte there is read.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const size_t length =
        sequenceLength(p, reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
    switch (length) {
    case 1:
        return {p[0], at + 1};
    case 2:
        return {static_cast<char32_t>((p[0] & 0x1F) << 6 | (p[1] & 0x3F)), at + 2};
    case 3:
        // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D, which is U+4E2D.
        return {static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)),
                at + 3};
    case 4:
        return {static_cast<char32_t>((p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 |
                                      (p[2] & 0x3F) << 6 | (p[3] & 0x3F)),
                at + 4};
    default:
        // A step of one byte from a byte of 0x80 or more marks malformed input; toTraditionalUtf8
        // relies on this to copy such bytes unchanged.
        return {p[0], at + 1};
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::vector<size_t> findAllBytes(std::string_view haystack, std::string_view needle) {
    std::vector<size_t> found;
    if (needle.empty()) {
        return found;
    }
    size_t from = 0;
    while (from + needle.size() <= haystack.size()) {
        const char* hit =
            findBytes(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
        if (hit == nullptr) {
            break;
        }
        const auto at = static_cast<size_t>(hit - haystack.data());
        found.push_back(at);
        // Moving past the whole hit prevents overlaps: "aa" in "aaaa" is found at 0 and 2, not at
        // 1.
        from = at + needle.size();
    }
    return found;
}

} // namespace quarnel
