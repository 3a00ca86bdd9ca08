#include "SearchMatch.h"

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

    ReadPiece reader(uint64_t size) {
        return [this, size](uint64_t offset, size_t length) -> std::optional<std::string_view> {
            if (++reads == failAt) {
                return std::nullopt;
            }
            const uint64_t end = std::min<uint64_t>(size, content.size());
            const auto from = static_cast<size_t>(std::min(offset, end));
            return std::string_view(content).substr(
                from, static_cast<size_t>(std::min<uint64_t>(length, end - from)));
        };
    }
};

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
        EXPECT_EQ(holdsInPieces(c.key, c.content.size(), file.reader(c.content.size()), 64),
                  c.holds);
        if (c.mostReads > 0) {
            EXPECT_LE(file.reads, c.mostReads);
        } else {
            EXPECT_GT(file.reads, 10);
        }
    }
}

} // namespace
