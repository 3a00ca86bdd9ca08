// The Simplified-to-Traditional mapping over GBK (toTraditional) and over UTF-8
// (toTraditionalUtf8), over any bytes: each keeps what it must, gives the same again when
// given its own result, and the two agree wherever a text can be read both ways.
#include "Cp936Utf8.h"
#include "FuzzSupport.h"
#include "Recoding.h"
#include "Traditional.h"
#include "TraditionalUtf8.h"

#include <algorithm>

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

bool holdsTagCharacter(std::string_view utf8) {
    // U+E0000-U+E007F: F3 A0 80 80 to F3 A0 81 BF, which the strict recoding drops.
    return utf8.find("\xF3\xA0\x80") != std::string_view::npos ||
           utf8.find("\xF3\xA0\x81") != std::string_view::npos;
}

void checkGbk(std::string_view bytes) {
    const Text text(bytes);
    const Text mapped = toTraditional(text);
    const std::string_view in = text.view();
    const std::string_view out = mapped.view();
    FUZZ_CHECK(out.size() == in.size());
    FUZZ_CHECK(out.find('\0') == std::string_view::npos);
    // Single-byte characters stay, and double-byte ones stay double-byte, in place.
    for (size_t at = 0; at < in.size(); at += gbkCharacterLength(in, at)) {
        FUZZ_CHECK(gbkCharacterLength(out, at) == gbkCharacterLength(in, at));
        if (static_cast<unsigned char>(in[at]) < 0x80 || at + 1 == in.size()) {
            FUZZ_CHECK(out[at] == in[at]);
        }
    }
    FUZZ_CHECK(toTraditional(mapped) == mapped);
}

void checkUtf8(std::string_view bytes) {
    const std::string mapped = toTraditionalUtf8(bytes);
    FUZZ_CHECK(std::count(mapped.begin(), mapped.end(), '\0') ==
               std::count(bytes.begin(), bytes.end(), '\0'));
    FUZZ_CHECK(iconvUtf8(mapped) == iconvUtf8(bytes));
    FUZZ_CHECK(toTraditionalUtf8(mapped) == mapped);

    // iconv drops tag characters and a text ends at a zero byte: neither reading keeps them.
    if (bytes.find('\0') != std::string_view::npos || holdsTagCharacter(bytes)) {
        return;
    }
    // Where the strict GB 2312 round trip gives a result, the UTF-8 mapping gives the same.
    if (const Text gb2312 = decodeUtf8(Bytes(bytes)); !gb2312.empty()) {
        const Bytes designed = encodeUtf8(toTraditional(gb2312));
        if (!designed.empty()) {
            FUZZ_CHECK(designed.view() == mapped);
        }
    }
    // And where the text reads as code page 936 both ways, so does the GBK mapping.
    if (const std::optional<std::string> gbk = utf8ToCp936(bytes); gbk && !gbk->empty()) {
        const std::optional<std::string> back = cp936ToUtf8(toTraditional(Text(*gbk)).view());
        if (back) {
            FUZZ_CHECK(*back == mapped);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkGbk(bytes);
    checkUtf8(bytes);
    return 0;
}
