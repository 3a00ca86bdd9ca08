/*
 * Works out converted UTF-8 one character at a time, so that a character without a result cannot
 * affect its neighbours. The text is split first, then each longer piece goes through a choice of
 * routes that ends with the piece itself. Single bytes skip that choice, and no state is kept
 * between calls.
 */
#include "ConversionReference.h"

#include "IconvConverter.h"
#include "Recoding.h"
#include "Traditional.h"
#include "Utf8.h"

namespace quarnel {

namespace {

std::optional<std::string> recode(const char* to, const char* from, std::string_view in) {
    IconvConverter converter(to, from);
    Conversion out = convertBytes(converter, in);
    if (!out.completed) {
        return std::nullopt;
    }
    return std::string(out.bytes.view());
}

std::string referenceChar(std::string_view own) {
    if (std::optional<std::string> designed = designedConversion(own)) {
        return *designed;
    }
    const std::optional<std::string> gbk = recode("CP936", "UTF-8", own);
    // Only a two-byte code goes to the table; a failed or one-byte result keeps the character.
    if (!gbk || gbk->size() != 2) {
        return std::string(own);
    }
    const Text mapped = toTraditional(Text(*gbk));
    if (mapped.view() == *gbk) {
        return std::string(own);
    }
    return recode("UTF-8", "CP936", mapped.view()).value_or(std::string(own));
}

} // namespace

std::optional<std::string> designedConversion(std::string_view utf8) {
    const Text decoded = decodeUtf8(Bytes(utf8));
    // An empty result is taken as failure, so empty input gives nullopt too.
    if (decoded.empty()) {
        return std::nullopt;
    }
    const Bytes encoded = encodeUtf8(toTraditional(decoded));
    if (encoded.empty()) {
        return std::nullopt;
    }
    return std::string(encoded.view());
}

std::string referenceConversion(std::string_view utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const size_t next = utf8CharAt(utf8, at).next;
        const std::string_view own = utf8.substr(at, next - at);
        out += next - at == 1 ? std::string(own) : referenceChar(own);
        at = next;
    }
    return out;
}

} // namespace quarnel
