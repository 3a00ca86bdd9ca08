#pragma once

#include "FormView.h"
#include "SearchMatch.h"
#include "Text.h"
#include "TraditionalConversion.h"

#include <cstdint>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// What the preview shows of a file: UTF-8 for the pane, with every occurrence of the search text.
struct PreviewText {
    std::string shown;
    std::vector<TextRange> hits;
    // Where shown holds a line break of its own for the pane (see below), in order: not the
    // file's, so not to be copied.
    std::vector<size_t> pieceBreaks;
};

// The pane lays out a whole line at a time, and a line costs about a microsecond a character to
// lay out, so a minified file of one 1.7 MB line would stop the window for seconds. A line
// longer than this many bytes is shown in pieces of at most paneLinePiece bytes, one a line,
// cut where a character starts; the pane never lays out more than a page of them at once. The
// size is what a page of lines can shape within a paint of a few milliseconds when every line
// mixes scripts (each script a font of its own), on a busy machine too.
inline constexpr size_t longestWholePaneLine = 1000;
inline constexpr size_t paneLinePiece = 1000;

// content as a search in that mode reads it. In UTF-8 mode: the file's UTF-8 text (after a
// byte-order mark, up to the first zero byte; nothing when the file is not UTF-8 throughout),
// with the occurrences of needleUtf8. Otherwise: the bytes up to the first zero byte as code
// page 936, shown decoded, with the occurrences of needleGbk that findText would find, at
// character boundaries. Occurrences never overlap; none for an empty needle.
PreviewText previewText(std::string_view content, bool utf8, std::string_view needleUtf8,
                        std::string_view needleGbk);

// content as a search with key reads it: in UTF-8 mode, or in autoEncoding for a file that is
// UTF-8 throughout, as UTF-8; otherwise as code page 936; with the places the search counts.
PreviewText previewText(std::string_view content, const SearchKey& key);

// What the preview shows of a file a dry run would rewrite: its text converted, as the
// conversion would write it, with the characters it changes and those a phrase decided, each as
// ranges of shown (touching ones joined), and the pane's own breaks as previewText's.
struct ConversionPreviewText {
    std::string shown;
    std::vector<TextRange> changed;
    std::vector<TextRange> byPhrase;
    std::vector<size_t> pieceBreaks;
    int64_t changedCharacters = 0;
};

// content's UTF-8 text (as previewText reads it in UTF-8 mode) converted by variant; with gbk,
// a file that is not UTF-8 converted in GBK as the conversion would write it, and those bytes
// read as code page 936. None when it is no UTF-8 text (nor GBK, with gbk) or the conversion
// fails.
std::optional<ConversionPreviewText> conversionPreviewText(std::string_view content,
                                                           ConversionVariant variant, bool gbk);

// Where the next piece of text for the pane ends: at most limit bytes after from, where a
// UTF-8 character starts, and never before from + 1 (unless text ends first).
size_t paneChunkEnd(std::string_view text, size_t from, size_t limit);

} // namespace quarnel
