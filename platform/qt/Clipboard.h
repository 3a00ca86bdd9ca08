#pragma once

#include "Text.h"

namespace quarnel {

// The desktop clipboard as code page 936 text. Both need a running QGuiApplication.

// The clipboard's text, cut at its first zero; absent when the clipboard holds no text, when
// some character of it has no code page 936 form, or when there is no application.
Text clipboardText();

// Puts text on the clipboard (the absent text puts the empty one). False, with the clipboard
// unchanged, when text is not valid code page 936 or there is no application.
bool setClipboardText(const Text& text);

} // namespace quarnel
