// decodeUtf8 and encodeUtf8 against iconv used plainly, over any bytes: both directions on
// every input, and a round trip wherever the decoding gives a text.
#include "FuzzSupport.h"
#include "Recoding.h"

using namespace quarnel;
using namespace quarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Text decoded = decodeUtf8(Bytes(bytes));
    const std::optional<std::string> gb2312 = iconvWhole("GB2312", "UTF-8", bytes);
    // All or nothing, and the text ends at the first zero byte.
    FUZZ_CHECK(decoded == Text(gb2312 ? std::string_view(*gb2312) : std::string_view()));

    const Text text(bytes);
    const Bytes encoded = encodeUtf8(text);
    const std::optional<std::string> utf8 = iconvWhole("UTF-8", "GB2312", text.view());
    FUZZ_CHECK(encoded == Bytes(utf8 ? std::string_view(*utf8) : std::string_view()));

    // A text that came from UTF-8 goes back to UTF-8, and to the same text again.
    if (!decoded.empty()) {
        const Bytes again = encodeUtf8(decoded);
        FUZZ_CHECK(!again.empty());
        FUZZ_CHECK(decodeUtf8(again) == decoded);
    }
    return 0;
}
