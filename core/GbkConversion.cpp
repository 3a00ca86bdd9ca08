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

// Where one span is written: its bytes, the characters it changes and keeps, and what they read
// as when the reading is wanted.
struct SpanOutput {
    GbkConverted& converted;
    GbkReading* reading;

    // UTF-8 text the new bytes read as, which changes the file's text when changes says so.
    void read(std::string_view utf8, bool changes) {
        if (reading == nullptr) {
            return;
        }
        const size_t start = reading->utf8.size();
        reading->utf8 += utf8;
        if (!changes || utf8.empty()) {
            return;
        }
        if (!reading->changed.empty() && reading->changed.back().end == start) {
            reading->changed.back().end = reading->utf8.size();
        } else {
            reading->changed.push_back({start, reading->utf8.size()});
        }
    }
};

// The span's target in code page 936, falling back on the source's own bytes for each
// character that has no form there.
void writeSpan(SpanOutput& out, std::string_view source, std::string_view sourceUtf8,
               std::string_view target) {
    std::string& bytes = out.converted.bytes;
    if (const std::optional<std::string> whole = utf8ToCp936(target)) {
        bytes += *whole;
        out.converted.changed += static_cast<int32_t>(charactersIn(target));
        out.read(target, true);
        return;
    }
    if (charactersIn(sourceUtf8) != charactersIn(target)) {
        bytes += source;
        out.converted.kept += static_cast<int32_t>(charactersIn(sourceUtf8));
        out.read(sourceUtf8, false);
        return;
    }
    size_t s = 0;
    size_t su = 0;
    for (size_t t = 0; t < target.size();) {
        const size_t next = utf8CharAt(target, t).next;
        const size_t sourceLength = gbkLength(source, s);
        const size_t suNext = utf8CharAt(sourceUtf8, su).next;
        const std::string_view from = source.substr(s, sourceLength);
        if (const std::optional<std::string> one = utf8ToCp936(target.substr(t, next - t))) {
            bytes += *one;
            const bool changes = *one != from;
            out.converted.changed += changes ? 1 : 0;
            out.read(target.substr(t, next - t), changes);
        } else {
            bytes += from;
            ++out.converted.kept;
            out.read(sourceUtf8.substr(su, suNext - su), false);
        }
        s += sourceLength;
        su = suNext;
        t = next;
    }
}

// Where each span of made that a phrase decided lies in reading: a changed one where it was
// written, any other where its unchanged text went.
void placePhrases(std::string_view utf8, const ConvertedText& made, GbkReading& reading) {
    size_t changedSeen = 0;
    // Past the last changed span, an offset of utf8 moves by as much as it moved there.
    size_t lastSource = 0;
    size_t lastRead = 0;
    for (const ConvertedSpan& span : made.spans) {
        const bool changes =
            utf8.substr(span.sourceStart, span.sourceEnd - span.sourceStart) !=
            std::string_view(made.text).substr(span.targetStart, span.targetEnd - span.targetStart);
        TextRange place{lastRead + (span.sourceStart - lastSource),
                        lastRead + (span.sourceEnd - lastSource)};
        if (changes) {
            place = reading.spans[changedSeen++];
            lastSource = span.sourceEnd;
            lastRead = place.end;
        }
        if (!span.byPhrase) {
            continue;
        }
        if (!reading.byPhrase.empty() && reading.byPhrase.back().end == place.start) {
            reading.byPhrase.back().end = place.end;
        } else {
            reading.byPhrase.push_back(place);
        }
    }
}

} // namespace

std::optional<std::vector<ChangedSpan>> traditionalSpans(std::string_view utf8,
                                                         ConversionVariant variant) {
    std::optional<ConvertedText> converted = convertTraditionalWithSpans(utf8, variant);
    if (!converted) {
        return std::nullopt;
    }
    return changedSpans(utf8, *converted);
}

std::vector<ChangedSpan> changedSpans(std::string_view utf8, const ConvertedText& converted) {
    std::vector<ChangedSpan> spans;
    for (const ConvertedSpan& span : converted.spans) {
        const std::string_view source =
            utf8.substr(span.sourceStart, span.sourceEnd - span.sourceStart);
        const std::string_view target =
            std::string_view(converted.text)
                .substr(span.targetStart, span.targetEnd - span.targetStart);
        if (source != target) {
            spans.push_back({span.sourceStart, span.sourceEnd, std::string(target)});
        }
    }
    return spans;
}

std::optional<GbkConverted> applySpansInGbk(std::string_view gbk, std::string_view utf8,
                                            const std::vector<ChangedSpan>& spans,
                                            GbkReading* reading) {
    GbkConverted converted;
    converted.bytes.reserve(gbk.size());
    SpanOutput out{converted, reading};
    Walk walk{gbk, utf8};
    for (const ChangedSpan& span : spans) {
        const size_t before = walk.g;
        const size_t beforeUtf8 = walk.u;
        if (!walk.to(span.start)) {
            return std::nullopt;
        }
        converted.bytes += gbk.substr(before, walk.g - before);
        out.read(utf8.substr(beforeUtf8, walk.u - beforeUtf8), false);
        const size_t sourceStart = walk.g;
        if (!walk.to(span.end)) {
            return std::nullopt;
        }
        const size_t spanStart = reading != nullptr ? reading->utf8.size() : 0;
        writeSpan(out, gbk.substr(sourceStart, walk.g - sourceStart),
                  utf8.substr(span.start, span.end - span.start), span.target);
        if (reading != nullptr) {
            reading->spans.push_back({spanStart, reading->utf8.size()});
        }
    }
    const size_t before = walk.g;
    const size_t beforeUtf8 = walk.u;
    if (!walk.to(utf8.size()) || walk.g != gbk.size()) {
        return std::nullopt;
    }
    converted.bytes += gbk.substr(before);
    out.read(utf8.substr(beforeUtf8), false);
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

std::variant<ConvertOutcome, GbkConverted>
convertGbkFile(std::string_view bytes, ConversionVariant variant, GbkReading* reading) {
    if (bytes.find('\0') != std::string_view::npos) {
        return ConvertOutcome::HoldsZeroByte;
    }
    const std::optional<std::string> utf8 = cp936ToUtf8(bytes);
    if (!utf8 || !judgedGbk(bytes)) {
        return ConvertOutcome::NotUtf8NorGbk;
    }
    const std::optional<ConvertedText> made = convertTraditionalWithSpans(*utf8, variant);
    if (!made) {
        return ConvertOutcome::ConversionFailed;
    }
    std::optional<GbkConverted> converted =
        applySpansInGbk(bytes, *utf8, changedSpans(*utf8, *made), reading);
    if (!converted) {
        return ConvertOutcome::NotUtf8NorGbk;
    }
    if (reading != nullptr) {
        placePhrases(*utf8, *made, *reading);
    }
    if (converted->bytes == bytes) {
        return ConvertOutcome::NothingToConvert;
    }
    return std::move(*converted);
}

} // namespace quarnel
