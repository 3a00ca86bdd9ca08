/*
 * Converts code page 936 bytes to Traditional by way of their UTF-8 reading, re-encoding the
 * stretches that change and copying the bytes between them from the source. convertGbk and
 * convertGbkFile decode the bytes, have traditionalSpans find the changed stretches as UTF-8
 * offsets, and pass both forms to applySpansInGbk. There a Walk turns each UTF-8 offset into a
 * byte offset of the source, and writeSpan encodes the target or falls back on source bytes. The
 * walk moves forward only, so spans must come in ascending order without overlap.
 */
#include "GbkConversion.h"

#include "Cp936Utf8.h"
#include "GbkText.h"
#include "Utf8.h"

namespace quarnel {

namespace {

// Bytes of the code page 936 character at gbk[at]: a byte from 0x81 up begins a pair, and
// 0x80, the euro sign, stands alone.
size_t gbkLength(std::string_view gbk, size_t at) {
    const auto b = static_cast<unsigned char>(gbk[at]);
    // 0xFF counts as one byte, and so does a lead byte at the very end, so a step never passes the
    // end of gbk.
    return b > 0x80 && b < 0xFF && at + 1 < gbk.size() ? 2 : 1;
}

size_t charactersIn(std::string_view utf8) {
    size_t count = 0;
    for (size_t at = 0; at < utf8.size(); at = utf8CharAt(utf8, at).next) {
        ++count;
    }
    return count;
}

// Walks a file's code page 936 bytes and their UTF-8 reading side by side, a character at a
// time.
struct Walk {
    std::string_view gbk;
    std::string_view utf8;
    size_t g = 0;
    size_t u = 0;

    // Moves both on until the UTF-8 side reaches to; false when the two do not keep step.
    bool to(size_t utf8Offset) {
        // An offset inside a character is overshot, and one already passed is never reached; both
        // fail the comparison after the loop.
        while (u < utf8Offset) {
            if (g >= gbk.size()) {
                return false;
            }
            u = utf8CharAt(utf8, u).next;
            g += gbkLength(gbk, g);
        }
        return u == utf8Offset;
    }
};

// The span's target in code page 936, falling back on the source's own bytes for each
// character that has no form there.
void writeSpan(std::string& out, std::string_view source, std::string_view sourceUtf8,
               std::string_view target, int32_t& kept) {
    if (const std::optional<std::string> whole = utf8ToCp936(target)) {
        out += *whole;
        return;
    }
    // With unequal counts no target character can be matched to a source character, so the source
    // stays whole: two source characters against three in the target add 2 to kept.
    if (charactersIn(sourceUtf8) != charactersIn(target)) {
        out += source;
        kept += static_cast<int32_t>(charactersIn(sourceUtf8));
        return;
    }
    // Equal counts let s and t advance one character per round, s by one or two bytes and t by the
    // UTF-8 length.
    size_t s = 0;
    for (size_t t = 0; t < target.size();) {
        const size_t next = utf8CharAt(target, t).next;
        const size_t sourceLength = gbkLength(source, s);
        if (const std::optional<std::string> one = utf8ToCp936(target.substr(t, next - t))) {
            out += *one;
        } else {
            out += source.substr(s, sourceLength);
            ++kept;
        }
        s += sourceLength;
        t = next;
    }
}

} // namespace

std::optional<std::vector<ChangedSpan>> traditionalSpans(std::string_view utf8,
                                                         ConversionVariant variant) {
    std::optional<ConvertedText> converted = convertTraditionalWithSpans(utf8, variant);
    if (!converted) {
        return std::nullopt;
    }
    std::vector<ChangedSpan> spans;
    for (const ConvertedSpan& span : converted->spans) {
        const std::string_view source =
            utf8.substr(span.sourceStart, span.sourceEnd - span.sourceStart);
        const std::string_view target =
            std::string_view(converted->text)
                .substr(span.targetStart, span.targetEnd - span.targetStart);
        // A span may come back with its text unchanged; dropping it leaves those bytes to be
        // copied rather than re-encoded.
        if (source != target) {
            spans.push_back({span.sourceStart, span.sourceEnd, std::string(target)});
        }
    }
    return spans;
}

std::optional<GbkConverted> applySpansInGbk(std::string_view gbk, std::string_view utf8,
                                            const std::vector<ChangedSpan>& spans) {
    GbkConverted converted;
    converted.bytes.reserve(gbk.size());
    Walk walk{gbk, utf8};
    for (const ChangedSpan& span : spans) {
        // For "a", a two-byte character and "b", whose UTF-8 lengths are 1, 3 and 1, a span [1, 4)
        // copies byte 0, replaces bytes 1 and 2, and leaves byte 3 to the tail.
        const size_t before = walk.g;
        if (!walk.to(span.start)) {
            return std::nullopt;
        }
        converted.bytes += gbk.substr(before, walk.g - before);
        const size_t sourceStart = walk.g;
        if (!walk.to(span.end)) {
            return std::nullopt;
        }
        writeSpan(converted.bytes, gbk.substr(sourceStart, walk.g - sourceStart),
                  utf8.substr(span.start, span.end - span.start), span.target, converted.kept);
    }
    const size_t before = walk.g;
    // Both sides must end together: bytes left over in gbk mean that utf8 is not its reading.
    if (!walk.to(utf8.size()) || walk.g != gbk.size()) {
        return std::nullopt;
    }
    converted.bytes += gbk.substr(before);
    return converted;
}

std::optional<GbkConverted> convertGbk(std::string_view gbk, ConversionVariant variant) {
    const std::optional<std::string> utf8 = cp936ToUtf8(gbk);
    if (!utf8) {
        return std::nullopt;
    }
    const std::optional<std::vector<ChangedSpan>> spans = traditionalSpans(*utf8, variant);
    if (!spans) {
        return std::nullopt;
    }
    return applySpansInGbk(gbk, *utf8, *spans);
}

std::variant<ConvertOutcome, GbkConverted> convertGbkFile(std::string_view bytes,
                                                          ConversionVariant variant) {
    if (bytes.find('\0') != std::string_view::npos) {
        return ConvertOutcome::HoldsZeroByte;
    }
    const std::optional<std::string> utf8 = cp936ToUtf8(bytes);
    // Decoding whole is not enough; judgedGbk must agree as well.
    if (!utf8 || !judgedGbk(bytes)) {
        return ConvertOutcome::NotUtf8NorGbk;
    }
    const std::optional<std::vector<ChangedSpan>> spans = traditionalSpans(*utf8, variant);
    if (!spans) {
        return ConvertOutcome::ConversionFailed;
    }
    std::optional<GbkConverted> converted = applySpansInGbk(bytes, *utf8, *spans);
    if (!converted) {
        return ConvertOutcome::NotUtf8NorGbk;
    }
    // Spans can exist and still alter nothing, when every character in them kept its source; the
    // count in kept is then dropped.
    if (converted->bytes == bytes) {
        return ConvertOutcome::NothingToConvert;
    }
    return std::move(*converted);
}

} // namespace quarnel
