/*
 * Checks a text search that reads files as UTF-8 or GBK, once over a content held whole and once
 * over the same content fetched piece by piece through a callback. PieceReader plays the file
 * behind that callback and counts the reads. Random contents that break both encodings' rules at
 * their seams go through both forms, which must agree; where hits are counted, Naive supplies the
 * expected answer. Tables of fixed cases pin down how early reading stops and what each option
 * does at its edges.
 */
#include "SearchMatch.h"

#include "Utf8.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace quarnel;

namespace {

// A file's content read a piece at a time, as a reader gives it: fewer bytes only at the end,
// which is `size` or, where the file shrank, the content's own end.
struct PieceReader {
    std::string content;
    int failAt = 0; // the read that fails, counting from 1; 0 for none
    int reads = 0;

    // The callback keeps this, and the views it returns point into content, so the PieceReader
    // must outlive the search and content must not change meanwhile. The count in reads runs on
    // over all searches made with one object.
    ReadPiece reader(uint64_t size) {
        return [this, size](uint64_t offset, size_t length) -> std::optional<std::string_view> {
            if (++reads == failAt) {
                return std::nullopt;
            }
            // Both the offset and the length are cut to the real end. With 10 bytes of content and
            // a size of 15, a read of 9 at offset 9 gives 1 byte, and one at offset 12 gives an
            // empty piece, not a failure.
            const uint64_t end = std::min<uint64_t>(size, content.size());
            const auto from = static_cast<size_t>(std::min(offset, end));
            return std::string_view(content).substr(
                from, static_cast<size_t>(std::min<uint64_t>(length, end - from)));
        };
    }
};

// An empty gbk beside a utf8 that is not empty means text GBK cannot write, which is found in no
// GBK file; both empty is the empty search.
SearchKey gbkKey(const std::string& gbk, const std::string& utf8) {
    return {false, Text(gbk), utf8};
}

SearchKey utf8Key(const std::string& utf8) {
    return {true, Text(), utf8};
}

// Contents built from pieces that meet the rules at their edges: whole UTF-8 characters and
// GBK pairs, stray high bytes that shift the GBK pairing, zero bytes, forms UTF-8 refuses, and
// a byte-order mark in front or in the middle.
std::string randomContent(std::mt19937& random, bool mostlyUtf8) {
    // The parts are joined blindly, so new characters arise at the seams: E4 B8 followed by 80 is
    // one valid UTF-8 character, and A1 before D6 D0 shifts the GBK pairs to A1 D6 and D0 with
    // whatever follows.
    static const std::vector<std::string> utf8Parts = {
        "a", "b", "ab", "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", " "};
    static const std::vector<std::string> otherParts = {std::string(1, '\0'),
                                                        "\xD6\xD0",
                                                        "\xB0\xA1",
                                                        "\xA1",
                                                        "\x80",
                                                        "\xE4\xB8",
                                                        "\xED\xA0\x80",
                                                        "\xC0\xAF",
                                                        "\xBF\xBF\xBF\xBF",
                                                        "\xF4\x90\x80\x80",
                                                        "\xD6"};
    std::string content;
    if (random() % 4 == 0) {
        content = "\xEF\xBB\xBF";
    }
    const size_t parts = random() % 80;
    for (size_t k = 0; k < parts; ++k) {
        // At one part in 40 many contents of up to 79 parts stay valid UTF-8 throughout; at one in
        // two hardly any but the short ones do, so both readings get their share.
        const bool other = mostlyUtf8 ? random() % 40 == 0 : random() % 2 == 0;
        const auto& from = other ? otherParts : utf8Parts;
        content += from[random() % from.size()];
    }
    return content;
}

// Read a piece at a time, a file gives the verdict it gives read whole, wherever the pieces
// happen to split it: across a character, a GBK pair, a hit or a zero byte.
TEST(SearchMatch, InPiecesAsWhole) {
    const std::vector<SearchKey> keys = {
        gbkKey("\xD6\xD0", "\xE4\xB8\xAD"),      // 中
        gbkKey("a\xD6\xD0", "a\xE4\xB8\xAD"),    // a中
        gbkKey("\xD0\xD6", "\xE6\xBA\xA2"),      // a pair that also occurs across two
        gbkKey("ab", "ab"),                      //
        gbkKey("", ""),                          // found in anything that holds something
        gbkKey("", "\xC3\xA9"),                  // é: no GBK form, so in no GBK file
        utf8Key("\xE4\xB8\xAD"),                 // 中
        utf8Key("b\xC3\xA9"),                    // bé
        utf8Key("a"),                            //
        utf8Key(""),                             //
        utf8Key(std::string("a\0b", 3)),         // a needle the text cannot hold
        utf8Key("\xF0\x9F\x98\x80\xE4\xB8\xAD"), // 😀中
    };
    // The seed is fixed so that a failing round comes back on the next run.
    std::mt19937 random(12);
    for (int round = 0; round < 4000; ++round) {
        PieceReader file{randomContent(random, round % 2 == 0)};
        const SearchKey& key = keys[random() % keys.size()];
        const size_t pieceSize = std::vector<size_t>{1, 3, 9, 16, 64}[random() % 5];
        // Now and then the file shrank after it was opened: it ends early.
        const uint64_t size = file.content.size() + (random() % 8 == 0 ? 5 : 0);
        const bool whole = holds(file.content, key);
        const bool inPieces = holdsInPieces(key, size, file.reader(size), pieceSize);
        if (inPieces != whole) {
            ADD_FAILURE() << "round " << round << ", piece " << pieceSize << ", utf8 " << key.utf8
                          << ", needle \"" << key.needleUtf8 << "\", content \""
                          << testing::PrintToString(file.content) << "\": whole " << whole;
            break;
        }
    }
}

TEST(SearchMatch, InPiecesReadsOnlyWhatTheVerdictNeeds) {
    // With the needle's two bytes this makes at least 1002, or 16 pieces of 64, so stopping early
    // shows in the number of reads.
    const std::string far(1000, 'x');
    struct Case {
        const char* why;
        SearchKey key;
        std::string content;
        int failAt;
        bool holds;
        int mostReads; // 0: every piece
    } cases[] = {
        {"a hit in the first piece ends a GBK search", gbkKey("ab", "ab"), "ab" + far, 0, true, 1},
        {"a zero byte before any hit ends it", gbkKey("ab", "ab"), std::string(1, '\0') + far, 0,
         false, 1},
        {"UTF-8: a form it refuses ends the check", utf8Key("ab"), "ab\xC0\xAF" + far, 0, false, 1},
        {"UTF-8: a hit at the end, then the check from the start", utf8Key("ab"), far + "ab", 0,
         true, 0},
        {"UTF-8: after a hit, the rest is still checked", utf8Key("ab"), "ab" + far + "\x80", 0,
         false, 0},
        {"a failed read reads as not holding it", gbkKey("ab", "ab"), far + "ab", 2, false, 2},
        {"in UTF-8 mode too", utf8Key("ab"), "ab" + far, 3, false, 3},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.why);
        PieceReader file{c.content, c.failAt};
        // In the last row the hit lies in the first piece, yet the failing third read makes the
        // verdict false: a UTF-8 hit counts only once the rest of the file has passed the check.
        EXPECT_EQ(holdsInPieces(c.key, c.content.size(), file.reader(c.content.size()), 64),
                  c.holds);
        if (c.mostReads > 0) {
            EXPECT_LE(file.reads, c.mostReads);
        } else {
            EXPECT_GT(file.reads, 10);
        }
    }
}

// A reference that shares nothing with the scan but the UTF-8 check: every place tried in turn.
struct Naive {
    // Takes an unsigned char because std::isalnum is undefined for negative values, which a plain
    // char from 0x80 up may be.
    static bool word(unsigned char b) { return std::isalnum(b) != 0 || b == '_'; }

    // The places in text where needle matches, given the characters' starts (every offset for
    // UTF-8) and which of needle's bytes are characters of their own.
    static FileHits places(std::string_view text, std::string_view needle, bool gbk,
                           const SearchKey& key) {
        FileHits hits;
        // For GBK the starts are found by walking from the front, a byte from 0x80 up taking the
        // next one with it. B0 D6 D0 B0 has starts at 0, 2 and 4, so D6 D0 at offset 1 is no hit.
        // UTF-8 needs no walk, as a whole character cannot match from the middle of another.
        std::vector<bool> starts(text.size() + 1, !gbk);
        for (size_t k = 0; gbk && k <= text.size();) {
            starts[k] = true;
            k += k < text.size() && static_cast<unsigned char>(text[k]) >= 0x80 ? 2 : 1;
        }
        // Both bytes of a GBK pair stay false, so in 81 41 the second byte is not taken for the
        // letter A, neither for case nor for word edges.
        std::vector<bool> alone(needle.size(), !gbk);
        for (size_t k = 0; gbk && k < needle.size();) {
            alone[k] = static_cast<unsigned char>(needle[k]) < 0x80;
            k += alone[k] ? 1 : 2;
        }
        // The character that ends just before p, when it is one byte below 0x80.
        auto before = [&](size_t p) -> int {
            if (p == 0) {
                return -1;
            }
            const auto b = static_cast<unsigned char>(text[p - 1]);
            return b < 0x80 && starts[p - 1] ? b : -1;
        };
        const bool startWord = !needle.empty() && word(static_cast<unsigned char>(needle[0]));
        // Only the last byte needs the look at alone: a needle's first byte below 0x80 is a
        // character of its own, while its last may be the second half of a pair.
        const bool endWord =
            !needle.empty() && alone.back() && word(static_cast<unsigned char>(needle.back()));
        for (size_t p = 0; p + needle.size() <= text.size(); ++p) {
            if (!starts[p]) {
                continue;
            }
            bool match = true;
            for (size_t k = 0; k < needle.size() && match; ++k) {
                const auto h = static_cast<unsigned char>(text[p + k]);
                const auto n = static_cast<unsigned char>(needle[k]);
                // Letters alone may differ in case; the bytes of a pair must be equal, since
                // another case would make another character.
                match = h == n || (key.ignoreCase && alone[k] && std::isalpha(n) != 0 &&
                                   std::tolower(h) == std::tolower(n) && h < 0x80);
            }
            if (match && key.wholeWord) {
                const int b = before(p);
                const size_t after = p + needle.size();
                const bool wordBefore = b >= 0 && word(static_cast<unsigned char>(b));
                const bool wordAfter = after < text.size() &&
                                       static_cast<unsigned char>(text[after]) < 0x80 &&
                                       word(static_cast<unsigned char>(text[after]));
                // An edge is checked only where the needle itself has a word character. So "id" is
                // refused in "idx" and "id_" but found in "(id)", and a needle of Chinese
                // characters is found between "a" and "b".
                match = !(startWord && wordBefore) && !(endWord && wordAfter);
            }
            if (match) {
                if (hits.count == 0) {
                    hits.firstLine = 1 + std::count(text.begin(), text.begin() + p, '\n');
                }
                ++hits.count;
                // Hits do not overlap: "aa" is found once in "aaa". The loop's own step adds the
                // last byte, which needs a needle that is not empty; reading answers empty ones
                // before calling here.
                p += needle.size() - 1;
            }
        }
        return hits;
    }

    static FileHits reading(std::string_view content, const SearchKey& key, bool gbk) {
        if (!gbk) {
            const std::string_view body = withoutByteOrderMark(content);
            // The check comes before the cut at the first zero byte, so a malformed byte after the
            // zero still rules out the whole file.
            if (!isUtf8(body)) {
                return {};
            }
            const std::string_view text = body.substr(0, std::min(body.find('\0'), body.size()));
            if (key.needleUtf8.empty()) {
                return text.empty() ? FileHits{} : FileHits{1, 1, false};
            }
            return places(text, key.needleUtf8, false, key);
        }
        const std::string_view text =
            content.substr(0, std::min(content.find('\0'), content.size()));
        if (key.needle.empty()) {
            return text.empty() || !key.needleUtf8.empty() ? FileHits{} : FileHits{1, 1, false};
        }
        return places(text, key.needle.view(), true, key);
    }

    static FileHits hits(std::string_view content, const SearchKey& key) {
        const bool utf8File = isUtf8(withoutByteOrderMark(content));
        const FileHits asItIs = reading(content, key, !utf8File);
        if (key.autoEncoding) {
            return asItIs;
        }
        FileHits inMode = reading(content, key, !key.utf8);
        // Set only when the chosen mode finds nothing and the file's own encoding does. The bytes
        // E4 B8 AD searched for 中 in GBK mode form no pair D6 D0, but read as UTF-8 they are one
        // hit.
        inMode.inOtherEncoding = inMode.count == 0 && asItIs.count > 0;
        return inMode;
    }
};

// Only the low four bits count, so any random number will do: 6 sets ignoreCase and wholeWord and
// clears the other two. The key is a copy, which leaves the caller's table unchanged.
SearchKey keyWith(SearchKey key, int options) {
    key.autoEncoding = options & 1;
    key.ignoreCase = options & 2;
    key.wholeWord = options & 4;
    key.utf8 = options & 8;
    return key;
}

// Every option with every mode, whole and a piece at a time, against the reference: the count,
// the first hit's line, and whether the file read as what it is would hold it.
TEST(SearchMatch, HitsAsTheReferenceCountsThem) {
    // Each key has the forms for both encodings, because keyWith may switch the mode. Some
    // literals are split since a hex escape takes in all hex digits that follow, as the b in
    // "\xD0b" would be.
    const std::vector<SearchKey> texts = {
        gbkKey("ab", "ab"),
        gbkKey("a", "a"),
        gbkKey("A", "A"),
        gbkKey("aB_", "aB_"),
        gbkKey("\xD6\xD0", "\xE4\xB8\xAD"),   // 中
        gbkKey("a\xD6\xD0", "a\xE4\xB8\xAD"), // a中
        gbkKey("\xD6\xD0"
               "b",
               "\xE4\xB8\xAD"
               "b"), // 中b
        gbkKey("\x81"
               "A",
               "\xE4\xB8\x82"), // 丂 is 0x81 0x40; this pair ends in 'A'
        gbkKey("", "\xC3\xA9"), // é
        gbkKey("1", "1"),
    };
    std::mt19937 random(31);
    for (int round = 0; round < 12000; ++round) {
        PieceReader file{randomContent(random, round % 2 == 0)};
        for (int k = random() % 6; k > 0; --k) {
            static const std::vector<std::string> more = {"A",
                                                          "B",
                                                          "_",
                                                          "1",
                                                          "\n",
                                                          "\x81"
                                                          "A",
                                                          "\xC1"
                                                          "a",
                                                          "Ab",
                                                          "\xD6\xD0",
                                                          "a\n"};
            file.content.insert(random() % (file.content.size() + 1), more[random() % more.size()]);
        }
        const SearchKey key = keyWith(texts[random() % texts.size()], static_cast<int>(random()));
        const FileHits want = Naive::hits(file.content, key);
        const FileHits whole = hitsIn(file.content, key, true);
        const size_t pieceSize = std::vector<size_t>{1, 3, 9, 16, 64}[random() % 5];
        const FileHits inPieces = hitsInPieces(key, file.content.size(),
                                               file.reader(file.content.size()), true, pieceSize);
        auto same = [&](const FileHits& got) {
            return got.count == want.count && got.firstLine == want.firstLine &&
                   got.inOtherEncoding == want.inOtherEncoding;
        };
        // holds must agree with the count as well, as it gives only the yes or no.
        if (!same(whole) || !same(inPieces) || holds(file.content, key) != (want.count > 0)) {
            ADD_FAILURE() << "round " << round << ", auto " << key.autoEncoding << ", utf8 "
                          << key.utf8 << ", case " << key.ignoreCase << ", word " << key.wholeWord
                          << ", needle \"" << key.needleUtf8 << "\", piece " << pieceSize
                          << ", content " << testing::PrintToString(file.content) << ": want "
                          << want.count << "/" << want.firstLine << "/" << want.inOtherEncoding
                          << ", whole " << whole.count << "/" << whole.firstLine << "/"
                          << whole.inOtherEncoding << ", pieces " << inPieces.count << "/"
                          << inPieces.firstLine << "/" << inPieces.inOtherEncoding;
            break;
        }
    }
}

TEST(SearchMatch, OptionsOnTheirEdges) {
    struct Case {
        const char* why;
        SearchKey key;
        int options; // 1 auto, 2 ignore case, 4 whole word, 8 UTF-8
        std::string content;
        int64_t count;
        int64_t line;
    } cases[] = {
        {"case-sensitive as designed", gbkKey("abc", "abc"), 0, "ABC abc", 1, 1},
        {"either case", gbkKey("abc", "abc"), 2, "ABC\nabc aBc", 3, 1},
        {"a GBK pair's second byte is no letter", gbkKey("a", "a"), 2,
         "\x81"
         "A",
         0, 0},
        {"whole word: not inside a longer one", gbkKey("id", "id"), 4, "idx id_ id\n(id)", 2, 1},
        {"whole word: a GBK pair ending in a letter is no word", gbkKey("id", "id"), 4,
         "\x81"
         "Aid",
         1, 1},
        {"whole word: Chinese has no word edges", gbkKey("\xD6\xD0", "\xE4\xB8\xAD"), 4,
         "a\xD6\xD0"
         "b",
         1, 1},
        {"the first hit's line", gbkKey("x", "x"), 0, "a\nb\r\nc x x", 2, 3},
        {"auto: UTF-8 file for the UTF-8 form", gbkKey("\xD6\xD0", "\xE4\xB8\xAD"), 1,
         "\xEF\xBB\xBF\xE4\xB8\xAD", 1, 1},
        {"auto: GBK file for the GBK form", gbkKey("\xD6\xD0", "\xE4\xB8\xAD"), 1,
         "\xB9\xFA\xD6\xD0", 1, 1},
        {"auto: never inside a double-byte character", gbkKey("\xD6\xD0", "\xE4\xB8\xAD"), 1,
         "\xB0\xD6\xD0\xB0", 0, 0},
        {"auto: the UTF-8 bytes of a GBK file do not count", gbkKey("\xD6\xD0", "\xE4\xB8\xAD"), 1,
         "\xE4\xB8\xAD\xD6", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const FileHits hits = hitsIn(c.content, keyWith(c.key, c.options));
        EXPECT_EQ(hits.count, c.count);
        EXPECT_EQ(hits.firstLine, c.line);
    }
}

} // namespace
