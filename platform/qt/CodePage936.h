#pragma once

#include "Cp936Utf8.h"
#include "Text.h"

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// Text is code page 936 inside; Qt's strings are Unicode. These are the only crossings, all
// through iconv "CP936" (Cp936Utf8.h, which also gives cp936ToUtf8Lossy for components that
// take UTF-8 directly).

// bytes read as code page 936; nullopt when some byte sequence is not code page 936.
std::optional<QString> decodeCp936(std::string_view bytes);

// bytes read as code page 936 for showing: a character without a form shows as U+FFFD (a byte
// from 0x80 up with the byte after it, as Text counts characters; so 0x80 before a byte from
// 0x80 up is one, where code page 936 alone would read a euro sign) and the reading goes on.
QString decodeCp936Lossy(std::string_view bytes);

// s in code page 936, cut at its first U+0000; nullopt when some character has no code page
// 936 form (all or nothing, like every recoding of the system).
std::optional<Text> encodeCp936(const QString& s);

// A path's own bytes decoded for reading: as UTF-8 when they are valid UTF-8, else as code
// page 936 when they are valid code page 936, else as UTF-8 with U+FFFD for the bad bytes.
// Display only: the path itself is always the bytes.
QString decodePathForDisplay(std::string_view bytes);

} // namespace quarnel
