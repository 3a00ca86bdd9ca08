#include "SearchMatch.h"

#include "FindBytes.h"
#include "Utf8.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

namespace {

bool holdsZero(std::string_view bytes) {
    return std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

bool continuation(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// The GBK rule of findTextIn, a piece at a time. A place starts a character when the run of
// bytes from 0x80 up that ends just before it is of even length, so each piece starts on such a
// place and findTextIn judges the piece exactly as it judges the whole.
bool gbkHoldsInPieces(std::string_view needle, uint64_t size, const ReadPiece& read,
                      size_t length) {
    uint64_t start = 0; // a character's start, with no zero byte before it
    while (true) {
        const std::optional<std::string_view> piece = read(start, length);
        if (!piece) {
            return false;
        }
        const std::string_view p = *piece;
        const int64_t at = findTextIn(p, needle);
        if (at >= 0) {
            return !holdsZero(p.substr(0, static_cast<size_t>(at)));
        }
        if (p.size() < length || start + p.size() >= size) {
            return false;
        }
        // The next piece starts at a character's start no later than the first place where a
        // match could still begin; a zero byte before it comes before any later match.
        const size_t could = p.size() - (needle.size() - 1);
        size_t run = could;
        while (run > 0 && static_cast<unsigned char>(p[run - 1]) >= 0x80) {
            --run;
        }
        const size_t next = run + (could - run) / 2 * 2;
        if (holdsZero(p.substr(0, next))) {
            return false;
        }
        start += next;
    }
}

// holds's UTF-8 rule a piece at a time: the search first, up to the first zero byte, and only
// where it finds the text, the check that the whole body is well-formed.
bool utf8HoldsInPieces(const std::string& needle, uint64_t size, const ReadPiece& read,
                       size_t length) {
    if (needle.find('\0') != std::string::npos) {
        return false; // the text ends at its first zero byte, which a needle cannot span
    }
    std::optional<std::string_view> piece = read(0, length);
    if (!piece) {
        return false;
    }
    const uint64_t body = piece->starts_with(utf8ByteOrderMark) ? utf8ByteOrderMark.size() : 0;
    uint64_t start = 0;
    if (needle.empty()) {
        // Found in any text that holds something, as findText finds it.
        if (piece->size() <= body || (*piece)[body] == '\0') {
            return false;
        }
    } else {
        for (uint64_t from = body;;) {
            const std::string_view rest = piece->substr(static_cast<size_t>(from - start));
            const char* hit = findBytes(rest.data(), rest.size(), needle.data(), needle.size());
            const bool last = piece->size() < length || start + piece->size() >= size;
            // Without a hit, up to the first place where a match could still begin.
            const size_t before = hit != nullptr ? static_cast<size_t>(hit - rest.data())
                                  : last         ? rest.size()
                                                 : rest.size() - (needle.size() - 1);
            if (holdsZero(rest.substr(0, before))) {
                return false;
            }
            if (hit != nullptr) {
                break;
            }
            if (last) {
                return false;
            }
            start = from + before;
            from = start;
            piece = read(start, length);
            if (!piece) {
                return false;
            }
        }
    }
    // From the body's start again, unless the hit was in the first piece. Each piece but the
    // last is checked up to a character that may go on into the next one.
    if (start != 0) {
        start = body;
        piece = read(start, length);
    }
    for (uint64_t checked = body;;) {
        if (!piece) {
            return false;
        }
        const std::string_view p = *piece;
        const bool last = p.size() < length || start + p.size() >= size;
        size_t end = p.size();
        if (!last) {
            // At most three bytes follow a character's first, and four in a row are
            // well-formed nowhere.
            end = p.size() - 1;
            for (int back = 0; continuation(p[end]); ++back, --end) {
                if (back == 3) {
                    return false;
                }
            }
        }
        const auto from = static_cast<size_t>(checked - start);
        if (!isUtf8(p.substr(from, end - from))) {
            return false;
        }
        if (last) {
            return true;
        }
        checked = start + end;
        start = checked;
        piece = read(start, length);
    }
}

} // namespace

// A file that is UTF-8 throughout is searched as it stands in UTF-8 mode: the text's UTF-8 form
// in the file's own bytes, which on UTF-8 can only match whole characters; whether the file is
// UTF-8 matters only where the text occurs, so the search comes first. In both modes the content
// ends at its first zero byte; a zero byte is looked for only in front of a hit, which gives the
// same answer as cutting the content there first.
bool holds(std::string_view content, const SearchKey& key) {
    if (key.utf8) {
        const std::string_view body = withoutByteOrderMark(content);
        const std::string& needle = key.needleUtf8;
        bool found = false;
        if (needle.empty()) {
            // Found in any text that holds something, as findText finds it.
            found = !body.empty() && body.front() != '\0';
        } else if (needle.find('\0') == std::string::npos) {
            // The text ends at its first zero byte, which a needle without one cannot span.
            const char* hit = findBytes(body.data(), body.size(), needle.data(), needle.size());
            found = hit != nullptr &&
                    std::memchr(body.data(), 0, static_cast<size_t>(hit - body.data())) == nullptr;
        }
        return found && isUtf8(body);
    }
    // A text the box holds but GBK cannot: no GBK file holds it, rather than every file.
    if (key.needle.empty() && !key.needleUtf8.empty()) {
        return false;
    }
    if (key.needle.empty()) {
        return !content.empty() && content.front() != '\0';
    }
    const int64_t at = findTextIn(content, key.needle.view());
    return at >= 0 &&
           (at == 0 || std::memchr(content.data(), 0, static_cast<size_t>(at)) == nullptr);
}

bool holdsInPieces(const SearchKey& key, uint64_t size, const ReadPiece& read, size_t pieceSize) {
    // Long enough that every piece moves on past the last.
    const size_t needleSize = key.utf8 ? key.needleUtf8.size() : key.needle.view().size();
    const size_t length = std::max(pieceSize, 2 * needleSize + 8);
    if (key.utf8) {
        return utf8HoldsInPieces(key.needleUtf8, size, read, length);
    }
    if (key.needle.empty()) {
        if (!key.needleUtf8.empty()) {
            return false;
        }
        const std::optional<std::string_view> first = read(0, 1);
        return first && !first->empty() && first->front() != '\0';
    }
    return gbkHoldsInPieces(key.needle.view(), size, read, length);
}

} // namespace quarnel
