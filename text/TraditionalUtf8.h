#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel {

// The Simplified-to-Traditional table read as Unicode, for text that stays UTF-8: no recoding
// of the text itself, so no character is ever lost on the way.

// A character with a GBK form takes the character of its table entry; every other character
// (©, —, emoji, Korean…) maps to itself. A code of GB 2312 reads as GB 2312 (EUC-CN) reads it,
// so that wherever the strict GB 2312 round trip gives a result this gives the same one; a code
// beyond it reads as code page 936 reads it.
char32_t toTraditionalChar(char32_t c);

// utf8 with every character mapped by toTraditionalChar, as UTF-8; bytes that start no
// well-formed character are kept as they are.
std::string toTraditionalUtf8(std::string_view utf8);

// The same, with changed set to the number of characters it mapped to another one.
std::string toTraditionalUtf8(std::string_view utf8, size_t& changed);

} // namespace quarnel
