// The search of file contents: findBytes against a byte-by-byte search, holds against the rule
// spelled out plainly (UTF-8 checked by iconv), and holdsInPieces, read in small pieces, against
// holds over the whole. Input: a control byte (bit 0: UTF-8 mode; bit 1: a GBK-mode key whose
// text has no GBK form; the rest: the piece size), the needle's length, the needle, the content.
#include "FindBytes.h"
#include "FuzzSupport.h"
#include "SearchMatch.h"

#include <cstring>

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

const char* naiveFindBytes(std::string_view haystack, std::string_view needle) {
    for (size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
        if (std::memcmp(haystack.data() + at, needle.data(), needle.size()) == 0) {
            return haystack.data() + at;
        }
    }
    return nullptr;
}

bool naiveHoldsUtf8(std::string_view content, std::string_view needle) {
    std::string_view body = content;
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    if (!iconvUtf8(body)) {
        return false;
    }
    const std::string_view text = beforeZero(body);
    if (needle.empty()) {
        return !text.empty();
    }
    return naiveFindBytes(text, needle) != nullptr;
}

bool naiveHoldsGbk(std::string_view content, const SearchKey& key) {
    const std::string_view text = beforeZero(content);
    if (key.needle.empty()) {
        return key.needleUtf8.empty() && !text.empty();
    }
    for (size_t at = 0; at < text.size(); at += gbkCharacterLength(text, at)) {
        if (text.substr(at).starts_with(key.needle.view())) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t control = input.byte();
    const std::string_view needle = input.part();
    const std::string_view content = input.rest();

    const char* hit = findBytes(content.data(), content.size(), needle.data(), needle.size());
    FUZZ_CHECK(hit == naiveFindBytes(content, needle));

    SearchKey key;
    key.utf8 = (control & 1) != 0;
    if (key.utf8) {
        key.needleUtf8 = std::string(needle);
    } else {
        key.needle = Text(needle);
        // A search text the box holds, which has no GBK form when the needle is empty.
        key.needleUtf8 = (control & 2) != 0 ? "\xEA\xB0\x80" : std::string(key.needle.view());
    }
    const bool whole = holds(content, key);
    FUZZ_CHECK(whole == (key.utf8 ? naiveHoldsUtf8(content, needle) : naiveHoldsGbk(content, key)));

    const size_t pieceSize = control >> 2; // 0 to 63: the search makes it long enough
    const ReadPiece read = [&](uint64_t offset, size_t length) -> std::optional<std::string_view> {
        FUZZ_CHECK(offset <= content.size());
        FUZZ_CHECK(length > 0);
        return content.substr(static_cast<size_t>(offset), length);
    };
    FUZZ_CHECK(holdsInPieces(key, content.size(), read, pieceSize) == whole);
    return 0;
}
