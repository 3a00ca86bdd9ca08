#include "PreviewText.h"

#include "Cp936Utf8.h"
#include "Utf8.h"

#include <algorithm>
#include <utility>

namespace quarnel {

namespace {

bool continuationByte(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// Whether offset at of GBK text starts a character: an even run of bytes from 0x80 up lies
// between it and from, a known start.
bool startsGbkCharacter(std::string_view text, size_t from, size_t at) {
    size_t k = at;
    while (k > from && static_cast<unsigned char>(text[k - 1]) >= 0x80) {
        --k;
    }
    return (at - k) % 2 == 0;
}

// The code page 936 text decoded for the pane, each occurrence carried over to the decoded
// offsets. Decoding piece by piece, cut where the text's characters start, gives what decoding
// the whole would.
PreviewText decodeGbkPreview(std::string_view text, const SearchKey& key) {
    PreviewText preview;
    size_t done = 0;
    const size_t length = hitLength(key, true);
    for (size_t start : hitOffsets(text, key, true)) {
        size_t end = start + length;
        // A needle that ends in a lone lead byte ends inside a character: take all of it.
        if (end < text.size() && !startsGbkCharacter(text, start, end)) {
            ++end;
        }
        if (start < done) {
            continue; // inside the character the last occurrence was widened to
        }
        appendCp936ToUtf8Lossy(preview.shown, text.substr(done, start - done));
        const size_t shownStart = preview.shown.size();
        appendCp936ToUtf8Lossy(preview.shown, text.substr(start, end - start));
        preview.hits.push_back({shownStart, preview.shown.size()});
        done = end;
    }
    appendCp936ToUtf8Lossy(preview.shown, text.substr(done));
    return preview;
}

// Where line breaks go so that no line of text is too long for the pane: offsets before which
// a break goes, in order.
std::vector<size_t> pieceBreaks(std::string_view text) {
    std::vector<size_t> breaks;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        if (lineEnd - lineStart > longestWholePaneLine) {
            const std::string_view line = text.substr(0, lineEnd);
            for (size_t at = paneChunkEnd(line, lineStart, paneLinePiece); at < lineEnd;
                 at = paneChunkEnd(line, at, paneLinePiece)) {
                breaks.push_back(at);
            }
        }
        lineStart = lineEnd + 1;
    }
    return breaks;
}

// Where the breaks stand once they are put in: each after those before it.
std::vector<size_t> shownBreaks(std::vector<size_t> breaks) {
    for (size_t k = 0; k < breaks.size(); ++k) {
        breaks[k] += k;
    }
    return breaks;
}

// text with the breaks put in, made in one go: a large file is copied once, not twice.
std::string withBreaks(std::string_view text, const std::vector<size_t>& breaks) {
    std::string cut;
    cut.reserve(text.size() + breaks.size());
    size_t done = 0;
    for (size_t at : breaks) {
        cut.append(text.substr(done, at - done));
        cut.push_back('\n');
        done = at;
    }
    cut.append(text.substr(done));
    return cut;
}

// The occurrences moved along with the text they cover: a break at offset b comes before byte
// b, so a byte moves by the number of breaks at or before it.
void shiftHits(std::vector<TextRange>& hits, const std::vector<size_t>& breaks) {
    auto moved = [&](size_t offset, bool end) {
        const auto upTo = end ? std::lower_bound(breaks.begin(), breaks.end(), offset)
                              : std::upper_bound(breaks.begin(), breaks.end(), offset);
        return offset + static_cast<size_t>(upTo - breaks.begin());
    };
    for (TextRange& hit : hits) {
        hit = {moved(hit.start, false), moved(hit.end, true)};
    }
}

} // namespace

size_t paneChunkEnd(std::string_view text, size_t from, size_t limit) {
    if (text.size() - from <= limit) {
        return text.size();
    }
    size_t end = from + limit;
    while (end > from + 1 && continuationByte(text[end])) {
        --end;
    }
    return end;
}

PreviewText previewText(std::string_view content, bool utf8, std::string_view needleUtf8,
                        std::string_view needleGbk) {
    return previewText(content, SearchKey{utf8, Text(needleGbk), std::string(needleUtf8)});
}

PreviewText previewText(std::string_view content, const SearchKey& key) {
    PreviewText preview;
    if (key.autoEncoding ? readsAsUtf8(content) : key.utf8) {
        const std::optional<std::string_view> text = utf8FileText(content);
        if (!text) {
            return preview;
        }
        const size_t length = hitLength(key, false);
        for (size_t start : hitOffsets(*text, key, false)) {
            preview.hits.push_back({start, start + length});
        }
        std::vector<size_t> breaks = pieceBreaks(*text);
        preview.shown = withBreaks(*text, breaks);
        shiftHits(preview.hits, breaks);
        preview.pieceBreaks = shownBreaks(std::move(breaks));
        return preview;
    }
    preview =
        decodeGbkPreview(content.substr(0, std::min(content.find('\0'), content.size())), key);
    std::vector<size_t> breaks = pieceBreaks(preview.shown);
    if (!breaks.empty()) {
        preview.shown = withBreaks(preview.shown, breaks);
        shiftHits(preview.hits, breaks);
        preview.pieceBreaks = shownBreaks(std::move(breaks));
    }
    return preview;
}

} // namespace quarnel
