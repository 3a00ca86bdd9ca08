#include "SearchMatch.h"

#include "FindBytes.h"
#include "Utf8.h"

#include <algorithm>

namespace quarnel {

namespace {

bool isWordByte(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

bool isAsciiLetter(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

bool continuation(char b) {
    return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

int64_t newlinesIn(std::string_view bytes) {
    int64_t lines = 0;
    for (size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        ++lines;
    }
    return lines;
}

// Whether offset at of GBK bytes starts a character, given that from does. Any byte below 0x80
// ends a character, so only the run of high bytes just before at needs counting.
bool startsGbkCharacter(const unsigned char* bytes, size_t from, size_t at) {
    size_t k = at;
    while (k > from && bytes[k - 1] >= 0x80) {
        --k;
    }
    return (at - k) % 2 == 0;
}

// The search text as a scan compares it: its bytes, lower case where a letter matches either
// case, with the mask findBytesMasked takes. In GBK only a character of its own is a letter:
// the second byte of a double-byte character stays exact.
struct Pattern {
    std::string bytes;
    std::string mask;
    bool wordStart = false; // whole word, and the text starts with a word character
    bool wordEnd = false;   // whole word, and it ends with one
    bool impossible = false;
};

Pattern patternOf(std::string_view needle, bool gbk, const SearchKey& key) {
    Pattern p{std::string(needle), std::string(needle.size(), '\0')};
    // A text ends at its first zero byte, so a needle with one is held by none.
    p.impossible = needle.find('\0') != std::string_view::npos;
    bool lastAlone = false;
    for (size_t k = 0; k < needle.size();) {
        const auto b = static_cast<unsigned char>(needle[k]);
        lastAlone = b < 0x80;
        if (key.ignoreCase && isAsciiLetter(b)) {
            p.bytes[k] = static_cast<char>(b | 0x20);
            p.mask[k] = 0x20;
        }
        k += gbk && b >= 0x80 ? 2 : 1;
    }
    if (key.wholeWord && !needle.empty()) {
        p.wordStart = isWordByte(static_cast<unsigned char>(needle.front()));
        p.wordEnd = lastAlone && isWordByte(static_cast<unsigned char>(needle.back()));
    }
    return p;
}

// The places a pattern occurs in one reading of a file's content, up to its first zero byte,
// taken a window at a time. A GBK match starts where a character starts, as findText's do; a
// UTF-8 one anywhere, which on UTF-8 is where a character starts. Each window starts where the
// last one said to go on: in GBK a character's start.
class HitScan {
public:
    HitScan(const Pattern& pattern, bool gbk, bool stopAtFirst, bool skipByteOrderMark,
            std::vector<size_t>* offsets = nullptr)
        : p_(pattern), gbk_(gbk), stopAtFirst_(stopAtFirst), skipMark_(skipByteOrderMark),
          offsets_(offsets) {}

    // window: the content from offset on, at least twice the pattern's length and 8 more
    // unless last (nothing follows it). Gives where the next window starts; none when done.
    std::optional<uint64_t> take(std::string_view window, uint64_t offset, bool last) {
        const size_t from = offset == 0 && skipMark_ && window.starts_with(utf8ByteOrderMark)
                                ? utf8ByteOrderMark.size()
                                : 0;
        const size_t m = p_.bytes.size();
        if (p_.impossible) {
            return std::nullopt;
        }
        if (m == 0) {
            // Found in any text that holds something, as findText finds it.
            if (from < window.size() && window[from] != '\0') {
                record(window, offset, from);
            }
            return std::nullopt;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
        const size_t zero = window.find('\0', from);
        const bool ends = last || zero != std::string_view::npos;
        const size_t end = zero != std::string_view::npos ? zero : window.size();
        // Short of the end, a match needs the byte after it, for the whole-word rule.
        const size_t limit = ends ? end : window.size() - 1;
        size_t at = from;
        size_t known = from; // a character's start at or before at (GBK)
        while (at + m <= limit) {
            const char* hit =
                findBytesMasked(window.data() + at, limit - at, p_.bytes.data(), p_.mask.data(), m);
            if (hit == nullptr) {
                break;
            }
            const auto c = static_cast<size_t>(hit - window.data());
            candidate = true;
            if (gbk_ && !startsGbkCharacter(bytes, known, c)) {
                // c is a character's second byte, so the character ends with it.
                known = c + 1;
                at = c + 1;
                continue;
            }
            if (!wordFits(window, c, end)) {
                known = c;
                at = c + 1;
                continue;
            }
            record(window, offset, c);
            if (stopAtFirst_) {
                return std::nullopt;
            }
            at = c + m;
            known = at;
        }
        if (ends) {
            return std::nullopt;
        }
        // On from the first place not judged yet, or from the end of the last match; in GBK
        // from the character's start at or before it.
        size_t next = limit - m + 1;
        if (at > next) {
            next = at;
        } else if (gbk_) {
            size_t run = next;
            while (run > known && bytes[run - 1] >= 0x80) {
                --run;
            }
            next = run + (next - run) / 2 * 2;
        }
        wordBefore_ = wordBefore(window, next);
        if (count == 0) {
            lines_ += newlinesIn(window.substr(0, next));
        }
        return offset + next;
    }

    int64_t count = 0;
    int64_t firstLine = 0;
    bool candidate = false; // the pattern's bytes were met, whether or not they counted

private:
    void record(std::string_view window, uint64_t offset, size_t c) {
        if (count == 0) {
            firstLine = lines_ + newlinesIn(window.substr(0, c)) + 1;
        }
        ++count;
        if (offsets_ != nullptr) {
            offsets_->push_back(static_cast<size_t>(offset + c));
        }
    }

    // Whether the character just before offset c of the window is an ASCII word character.
    bool wordBefore(std::string_view window, size_t c) const {
        if (c == 0) {
            return wordBefore_;
        }
        const auto b = static_cast<unsigned char>(window[c - 1]);
        if (b >= 0x80) {
            return false;
        }
        // A byte below 0x80 can still be the second of a GBK character.
        if (gbk_ &&
            !startsGbkCharacter(reinterpret_cast<const unsigned char*>(window.data()), 0, c - 1)) {
            return false;
        }
        return isWordByte(b);
    }

    bool wordFits(std::string_view window, size_t c, size_t end) const {
        const size_t after = c + p_.bytes.size();
        if (p_.wordStart && wordBefore(window, c)) {
            return false;
        }
        // A match ends where a character ends, so a byte below 0x80 after it is one.
        return !(p_.wordEnd && after < end &&
                 isWordByte(static_cast<unsigned char>(window[after])));
    }

    const Pattern& p_;
    bool gbk_;
    bool stopAtFirst_;
    bool skipMark_;
    std::vector<size_t>* offsets_;
    int64_t lines_ = 0;       // line feeds before the window, while none was found
    bool wordBefore_ = false; // whether a word character ends just before the window
};

// Whether a file's bytes are UTF-8 throughout after a byte-order mark, a window at a time; each
// window starts where a character starts.
class ValidityScan {
public:
    std::optional<uint64_t> take(std::string_view window, uint64_t offset, bool last) {
        const size_t from =
            offset == 0 && window.starts_with(utf8ByteOrderMark) ? utf8ByteOrderMark.size() : 0;
        if (last) {
            valid = isUtf8(window.substr(from));
            return std::nullopt;
        }
        // Up to a character that may go on into the next window. At most three bytes follow a
        // character's first, and four in a row are well-formed nowhere.
        size_t end = window.size() - 1;
        for (int back = 0; continuation(window[end]); ++back, --end) {
            if (back == 3) {
                valid = false;
                return std::nullopt;
            }
        }
        if (!isUtf8(window.substr(from, end - from))) {
            valid = false;
            return std::nullopt;
        }
        return offset + end;
    }

    bool valid = false;
};

// A file's content, whole or a window at a time. The last window read is kept, so that a second
// scan that starts where the first one did needs no second read.
class Content {
public:
    explicit Content(std::string_view whole) : whole_(whole) {}
    Content(uint64_t size, const ReadPiece& read, size_t length)
        : size_(size), read_(&read), length_(length) {}

    // Feeds scan every window it asks for; false when a read failed.
    template <typename Scan> bool feed(Scan& scan) {
        if (read_ == nullptr) {
            scan.take(whole_, 0, true);
            return true;
        }
        for (uint64_t offset = 0;;) {
            if (!(haveLast_ && lastOffset_ == offset)) {
                const std::optional<std::string_view> piece = (*read_)(offset, length_);
                if (!piece) {
                    haveLast_ = false;
                    return false;
                }
                last_ = *piece;
                lastOffset_ = offset;
                haveLast_ = true;
            }
            const bool last = last_.size() < length_ || offset + last_.size() >= size_;
            const std::optional<uint64_t> next = scan.take(last_, offset, last);
            if (!next) {
                return true;
            }
            offset = *next;
        }
    }

    // The whole content, when it is not read a piece at a time.
    std::optional<std::string_view> whole() const {
        return read_ == nullptr ? std::optional(whole_) : std::nullopt;
    }

    bool isUtf8Throughout() {
        if (read_ == nullptr) {
            return isUtf8(withoutByteOrderMark(whole_));
        }
        ValidityScan scan;
        return feed(scan) && scan.valid;
    }

private:
    std::string_view whole_;
    uint64_t size_ = 0;
    const ReadPiece* read_ = nullptr;
    size_t length_ = 0;
    std::string_view last_;
    uint64_t lastOffset_ = 0;
    bool haveLast_ = false;
};

struct RuleHits {
    int64_t count = 0;
    int64_t firstLine = 0;
    bool candidate = false;
};

RuleHits scanRule(Content& content, const SearchKey& key, bool gbk, bool stopAtFirst) {
    const std::string_view needle = gbk ? key.needle.view() : std::string_view(key.needleUtf8);
    // A text the box holds but GBK cannot: no GBK file holds it, rather than every file.
    if (gbk && needle.empty() && !key.needleUtf8.empty()) {
        return {};
    }
    const Pattern pattern = patternOf(needle, gbk, key);
    HitScan scan(pattern, gbk, stopAtFirst, !gbk);
    if (!content.feed(scan)) {
        return {}; // a failed read reads as not holding it
    }
    return {scan.count, scan.firstLine, scan.candidate};
}

FileHits found(const RuleHits& hits) {
    return {hits.count, hits.firstLine, false};
}

// Whether the text's two forms are the same bytes, so that the one reading meets the text's
// bytes wherever the other does.
bool sameForms(const SearchKey& key) {
    return !key.needleUtf8.empty() && key.needle.view() == key.needleUtf8;
}

// A file that is UTF-8 throughout is searched as it stands in UTF-8 mode: the text's UTF-8 form
// in the file's own bytes, which on UTF-8 can only match whole characters; whether the file is
// UTF-8 matters only where the text occurs, so the search comes first. In both modes the content
// ends at its first zero byte.
// Whether a content read whole may hold either form of the text at all: one pass that lets a
// search that reads both forms skip the file that holds neither, as most do.
bool mayHoldEither(const Content& content, const SearchKey& key) {
    const std::optional<std::string_view> whole = content.whole();
    const std::string_view gbk = key.needle.view();
    const std::string_view utf8 = key.needleUtf8;
    if (!whole || gbk.empty() || utf8.empty() || utf8.find('\0') != std::string_view::npos) {
        return true;
    }
    const Pattern a = patternOf(gbk, true, key);
    const Pattern b = patternOf(utf8, false, key);
    return findEitherMasked(whole->data(), whole->size(),
                            {a.bytes.data(), a.mask.data(), a.bytes.size()},
                            {b.bytes.data(), b.mask.data(), b.bytes.size()}) != nullptr;
}

FileHits judge(Content& content, const SearchKey& key, bool stopAtFirst, bool askOther) {
    if ((key.autoEncoding || askOther) && !sameForms(key) && !mayHoldEither(content, key)) {
        return {};
    }
    if (key.autoEncoding) {
        const RuleHits utf8 = scanRule(content, key, false, stopAtFirst);
        if (utf8.count > 0) {
            return content.isUtf8Throughout() ? found(utf8)
                                              : found(scanRule(content, key, true, stopAtFirst));
        }
        if (!utf8.candidate && sameForms(key)) {
            return {};
        }
        const RuleHits gbk = scanRule(content, key, true, stopAtFirst);
        return gbk.count > 0 && !content.isUtf8Throughout() ? found(gbk) : FileHits{};
    }
    if (key.utf8) {
        const RuleHits utf8 = scanRule(content, key, false, stopAtFirst);
        if (utf8.count > 0 && content.isUtf8Throughout()) {
            return found(utf8);
        }
        FileHits none;
        if (askOther) {
            // Not UTF-8 where it was found; where it was not, only a file that is not UTF-8
            // is read otherwise.
            const RuleHits gbk = scanRule(content, key, true, true);
            none.inOtherEncoding = gbk.count > 0 && (utf8.count > 0 || !content.isUtf8Throughout());
        }
        return none;
    }
    const RuleHits gbk = scanRule(content, key, true, stopAtFirst);
    if (gbk.count > 0) {
        return found(gbk);
    }
    FileHits none;
    if (askOther && !(sameForms(key) && !gbk.candidate)) {
        const RuleHits utf8 = scanRule(content, key, false, true);
        none.inOtherEncoding = utf8.count > 0 && content.isUtf8Throughout();
    }
    return none;
}

size_t windowLength(const SearchKey& key, size_t pieceSize) {
    // Long enough that every window moves on past the last.
    const size_t longest = std::max(key.needleUtf8.size(), key.needle.view().size());
    return std::max(pieceSize, 2 * longest + 8);
}

} // namespace

bool holds(std::string_view content, const SearchKey& key) {
    Content whole(content);
    return judge(whole, key, true, false).count > 0;
}

FileHits hitsIn(std::string_view content, const SearchKey& key, bool askOtherEncoding) {
    Content whole(content);
    return judge(whole, key, false, askOtherEncoding);
}

bool holdsInPieces(const SearchKey& key, uint64_t size, const ReadPiece& read, size_t pieceSize) {
    Content pieces(size, read, windowLength(key, pieceSize));
    return judge(pieces, key, true, false).count > 0;
}

FileHits hitsInPieces(const SearchKey& key, uint64_t size, const ReadPiece& read,
                      bool askOtherEncoding, size_t pieceSize) {
    Content pieces(size, read, windowLength(key, pieceSize));
    return judge(pieces, key, false, askOtherEncoding);
}

std::vector<size_t> hitOffsets(std::string_view text, const SearchKey& key, bool gbk) {
    std::vector<size_t> offsets;
    const std::string_view needle = gbk ? key.needle.view() : std::string_view(key.needleUtf8);
    if (needle.empty()) {
        return offsets;
    }
    const Pattern pattern = patternOf(needle, gbk, key);
    HitScan scan(pattern, gbk, false, false, &offsets);
    scan.take(text, 0, true);
    return offsets;
}

bool readsAsUtf8(std::string_view content) {
    return isUtf8(withoutByteOrderMark(content));
}

} // namespace quarnel
