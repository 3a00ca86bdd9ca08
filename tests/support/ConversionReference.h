#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// What the conversion should make of text, worked out apart from the code under test.

// The designed path: decodeUtf8, toTraditional, encodeUtf8; none where any step fails.
std::optional<std::string> designedConversion(std::string_view utf8);

// Character by character: the designed path where it gives a result for that character, else
// its code page 936 code through the table and back, else the character as it is. Bytes that
// are not UTF-8 are kept.
std::string referenceConversion(std::string_view utf8);

} // namespace quarnel
