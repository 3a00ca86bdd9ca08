#pragma once

#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// What a search looks for: the boxes as they stood when it was read.
struct SearchKey {
    bool utf8 = false;
    Text needle;            // the search text's GBK form; absent when it has none
    std::string needleUtf8; // its UTF-8 form
    friend bool operator==(const SearchKey&, const SearchKey&) = default;
};

// Whether content, as the key's mode reads it, holds the key's text. Lets no events through:
// it runs on the workers too.
bool holds(std::string_view content, const SearchKey& key);

// Up to length bytes of a file from offset: fewer only where it ends; absent when the read
// failed.
using ReadPiece = std::function<std::optional<std::string_view>(uint64_t offset, size_t length)>;

// The same verdict as holds over a file of size bytes, read a piece of about pieceSize bytes at
// a time, so that a huge file needs no buffer of its size. Reads stop as soon as the verdict is
// known. A failed read reads as not holding it, as an unreadable file does.
bool holdsInPieces(const SearchKey& key, uint64_t size, const ReadPiece& read,
                   size_t pieceSize = size_t{8} << 20);

} // namespace quarnel
