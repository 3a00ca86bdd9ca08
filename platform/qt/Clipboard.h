#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// The desktop clipboard as code page 936 text. Both need a running QGuiApplication.

// The clipboard's text, cut at its first zero; absent when the clipboard holds no text, when
// some character of it has no code page 936 form, or when there is no application.
Text clipboardText();

// Puts text on the clipboard (the absent text puts the empty one). False, with the clipboard
// unchanged, when text is not valid code page 936 or there is no application.
bool setClipboardText(const Text& text);

// The clipboard's text in UTF-8, whatever characters it holds, cut at its first U+0000; none
// when it holds no text or there is no application.
std::optional<std::string> clipboardTextUtf8();

// Puts UTF-8 text on the clipboard. False, with the clipboard unchanged, when text is not UTF-8
// or there is no application.
bool setClipboardTextUtf8(std::string_view text);

} // namespace quarnel
