#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Code page 936 (GBK) bytes and UTF-8, through iconv "CP936": what the window's boxes and the
// clipboard hold on one side, Text on the other.

// bytes read as code page 936, in UTF-8; absent when some sequence is not code page 936. All
// or nothing, like every recoding of the system; empty gives empty.
std::optional<std::string> cp936ToUtf8(std::string_view bytes);

// utf8 in code page 936; absent when it is not UTF-8 or some character has no form there.
std::optional<std::string> utf8ToCp936(std::string_view utf8);

// bytes read as code page 936 for showing: a character without a form shows as U+FFFD (a byte
// from 0x80 up with the byte after it, as Text counts characters; so 0x80 before a byte from
// 0x80 up is one, where code page 936 alone would read a euro sign) and the reading goes on.
std::string cp936ToUtf8Lossy(std::string_view bytes);

// The same, added at the end of out. Pieces cut where Text's characters start give, joined, what
// the whole would give.
void appendCp936ToUtf8Lossy(std::string& out, std::string_view bytes);

} // namespace quarnel
