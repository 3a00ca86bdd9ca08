#pragma once

#include "ConvertOutcome.h"
#include "TraditionalConversion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarnel {

// A stretch of UTF-8 text that the conversion changes: the bytes [start, end) of the source,
// written as target.
struct ChangedSpan {
    size_t start = 0;
    size_t end = 0;
    std::string target;
    friend bool operator==(const ChangedSpan&, const ChangedSpan&) = default;
};

// Where the conversion by variant changes utf8 (well-formed), in order and none overlapping, as
// convertTraditionalWithSpans changes it; none when the phrase library failed.
std::optional<std::vector<ChangedSpan>> traditionalSpans(std::string_view utf8,
                                                         ConversionVariant variant);

// A GBK file converted in GBK: its new bytes, and how many Traditional characters had no GBK
// code and kept their Simplified source.
struct GbkConverted {
    std::string bytes;
    int32_t kept = 0;
};

// gbk, which reads whole as code page 936, with the spans of its UTF-8 reading (utf8) written
// back in code page 936. Every byte outside a span stays as it was; a span whose target has no
// code page 936 form keeps its source, character for character where source and target are as
// long, whole otherwise. Absent when utf8 is not gbk's reading character for character.
std::optional<GbkConverted> applySpansInGbk(std::string_view gbk, std::string_view utf8,
                                            const std::vector<ChangedSpan>& spans);

// gbk read as code page 936, converted as traditionalSpans says and written back in code page
// 936; absent when it does not read whole as code page 936 or the phrase library failed.
std::optional<GbkConverted> convertGbk(std::string_view gbk, ConversionVariant variant);

// What becomes of a file that is not UTF-8 when GBK files are converted too: NotUtf8NorGbk unless
// it reads whole as code page 936 and is judged GBK (judgedGbk), HoldsZeroByte, ConversionFailed,
// NothingToConvert, or its new bytes.
std::variant<ConvertOutcome, GbkConverted> convertGbkFile(std::string_view bytes,
                                                          ConversionVariant variant);

} // namespace quarnel
