// The clipboard tool's repair of mojibake, over any text: it gives back the text as it came,
// or exactly the text's code page 936 bytes when those are UTF-8 whose every character has a
// GBK form and differ from the text, as iconv decides each of these.
#include "FuzzSupport.h"
#include "Handlers.h"

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

bool everyCharacterHasGbkForm(std::string_view utf8) {
    size_t at = 0;
    while (at < utf8.size()) {
        size_t length = 1;
        const auto lead = static_cast<unsigned char>(utf8[at]);
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view character = utf8.substr(at, length);
        if (!iconvWhole("CP936", "UTF-8", character) && !iconvWhole("GB2312", "UTF-8", character)) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string repaired = repairedClipboardText(text);

    const std::optional<std::string> gbk = iconvWhole("CP936", "UTF-8", text);
    const bool mojibake = gbk && *gbk != text && iconvUtf8(*gbk) && everyCharacterHasGbkForm(*gbk);
    FUZZ_CHECK(repaired == (mojibake ? *gbk : std::string(text)));
    return 0;
}
