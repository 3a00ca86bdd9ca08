#include "Cp936Utf8.h"
#include "Handlers.h"
#include "Recoding.h"
#include "TraditionalConversion.h"

#include <algorithm>

namespace quarnel {

namespace {

constexpr int32_t enterKey = 13;
constexpr std::string_view katakanaMiddleDot = "\xE3\x83\xBB"; // U+30FB

// Whether every character of utf8 has a GBK form: a GB 2312 code or a code page 936 one. The
// two differ by one character, U+30FB, which GB 2312 has and code page 936 lacks.
bool holdsGbkCharactersOnly(std::string_view utf8) {
    std::string rest;
    for (size_t at = 0; at <= utf8.size();) {
        const size_t dot = std::min(utf8.find(katakanaMiddleDot, at), utf8.size());
        rest.append(utf8.substr(at, dot - at));
        at = dot + katakanaMiddleDot.size();
    }
    return utf8ToCp936(rest).has_value();
}

} // namespace

std::string repairedClipboardText(std::string_view text) {
    // Mojibake: UTF-8 bytes that some program read as code page 936. Its code page 936 bytes
    // are then well-formed UTF-8 again, and they spell characters of Chinese text, not the
    // stray Armenian or Latin letters that ordinary Chinese text would turn into.
    const std::optional<std::string> bytes = utf8ToCp936(text);
    if (bytes && *bytes != text && isUtf8(*bytes) && holdsGbkCharactersOnly(*bytes)) {
        return *bytes;
    }
    return std::string(text);
}

void pasteFromClipboard(AppState& /*state*/, FormView& view, int32_t keyCode,
                        int32_t /*modifiers*/) {
    if (keyCode != enterKey) {
        return;
    }
    const std::optional<std::string> text = view.clipboardTextUtf8();
    view.setPasteTextUtf8(text ? repairedClipboardText(*text) : std::string());
}

void directConvert(AppState& /*state*/, FormView& view) {
    const ConversionVariant variant = view.conversionVariant();
    const std::optional<std::string> converted = convertTraditional(view.pasteTextUtf8(), variant);
    if (!converted) {
        // Neither the box nor the clipboard gets a text the user did not choose, and neither
        // loses what it held: the user is told, and can choose 逐字, which needs no library.
        view.setStatusMessage("转换失败：转换库（OpenCC）出错，转换结果和剪贴板都未改动");
        return;
    }
    view.setConvertedTextUtf8(*converted);
    // What goes to the clipboard is what the box holds, read back from it.
    view.setClipboardTextUtf8(view.convertedTextUtf8());
}

} // namespace quarnel
