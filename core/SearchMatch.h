#pragma once

#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// What a search looks for: the boxes as they stood when it was read.
struct SearchKey {
    bool utf8 = false;
    Text needle;            // the search text's GBK form; absent when it has none
    std::string needleUtf8; // its UTF-8 form
    // Each file as it is: one that is UTF-8 throughout (after a byte-order mark) is searched for
    // needleUtf8, any other for needle, as GBK mode searches it; utf8 then plays no part.
    bool autoEncoding = false;
    // ASCII letters match in either case; every other byte stays exact.
    bool ignoreCase = false;
    // A text that starts with an ASCII letter, digit or _ is not found right after another
    // one, and one that ends with one not right before another.
    bool wholeWord = false;
    friend bool operator==(const SearchKey&, const SearchKey&) = default;
};

// What a search found in one file.
struct FileHits {
    // The places the text occurs, none overlapping the one before; 0 when it does not.
    int64_t count = 0;
    // The line the first one is on, from 1 (a line ends at each line feed).
    int64_t firstLine = 0;
    // Not found, where the file read as what it is holds the text: a UTF-8 file in GBK mode,
    // any other file in UTF-8 mode. Only worked out when asked for.
    bool inOtherEncoding = false;
};

// Whether content, as the key's mode reads it, holds the key's text. Lets no events through:
// it runs on the workers too.
bool holds(std::string_view content, const SearchKey& key);

// Everything holds judges, with every place counted; askOtherEncoding works out
// inOtherEncoding for a file that does not hold it (never in autoEncoding).
FileHits hitsIn(std::string_view content, const SearchKey& key, bool askOtherEncoding = false);

// Up to length bytes of a file from offset: fewer only where it ends; absent when the read
// failed.
using ReadPiece = std::function<std::optional<std::string_view>(uint64_t offset, size_t length)>;

// The same verdict as holds over a file of size bytes, read a piece of about pieceSize bytes at
// a time, so that a huge file needs no buffer of its size. Reads stop as soon as the verdict is
// known. A failed read reads as not holding it, as an unreadable file does.
bool holdsInPieces(const SearchKey& key, uint64_t size, const ReadPiece& read,
                   size_t pieceSize = size_t{8} << 20);

// The same as hitsIn, a piece at a time.
FileHits hitsInPieces(const SearchKey& key, uint64_t size, const ReadPiece& read,
                      bool askOtherEncoding = false, size_t pieceSize = size_t{8} << 20);

// Where the key's text occurs in text, a file's text as the preview shows it (after any
// byte-order mark, up to the first zero byte), read as GBK or as UTF-8: the byte offsets of
// the places hitsIn counts; none for an empty text.
std::vector<size_t> hitOffsets(std::string_view text, const SearchKey& key, bool gbk);

// The search text's length in the reading hitOffsets used.
inline size_t hitLength(const SearchKey& key, bool gbk) {
    return gbk ? key.needle.view().size() : key.needleUtf8.size();
}

// Whether the file's content is UTF-8 throughout, after a byte-order mark: how autoEncoding
// reads it.
bool readsAsUtf8(std::string_view content);

} // namespace quarnel
