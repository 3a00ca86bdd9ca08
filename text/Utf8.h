#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// UTF-8 as the files and the window hold it, worked on directly: no recoding, no iconv.

// Whether bytes are well-formed UTF-8 throughout: zero bytes count as characters; surrogates,
// overlong forms and anything above U+10FFFF do not. The same verdict as glibc's iconv.
bool isUtf8(std::string_view bytes);

inline constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// bytes without a leading byte-order mark; the same bytes when there is none.
std::string_view withoutByteOrderMark(std::string_view bytes);

// The text a file's bytes hold when read as UTF-8: after a leading byte-order mark, up to the
// first zero byte. Absent when the whole content is not well-formed UTF-8.
std::optional<std::string_view> utf8FileText(std::string_view bytes);

// The character whose UTF-8 form starts at bytes[at], and the offset just after it. Expects
// well-formed UTF-8; a byte that starts no well-formed form gives itself (as U+0080-U+00FF
// would read) and one byte, so that a walk over any bytes always moves on.
struct Utf8Char {
    char32_t c;
    size_t next;
};
Utf8Char utf8CharAt(std::string_view bytes, size_t at);

// Appends the UTF-8 form of c, a Unicode scalar value.
void appendUtf8(std::string& out, char32_t c);

// Byte offsets of every occurrence of needle in haystack, leftmost first, none overlapping the
// one before; none for an empty needle. On well-formed UTF-8 each one starts and ends on a
// character boundary, so a byte search is a character search.
std::vector<size_t> findAllBytes(std::string_view haystack, std::string_view needle);

} // namespace quarnel
