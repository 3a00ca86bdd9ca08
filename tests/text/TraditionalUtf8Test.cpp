// The table read as Unicode: wherever the strict GB 2312 round trip (decodeUtf8, toTraditional,
// encodeUtf8) gives a result, the same one; elsewhere the code page 936 reading of the table.
#include "TraditionalUtf8.h"
#include "ConversionReference.h"
#include "Utf8.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

using namespace quarnel;

namespace {

std::string utf8Of(char32_t c) {
    std::string s;
    appendUtf8(s, c);
    return s;
}

TEST(TraditionalUtf8, Cases) {
    struct Case {
        const char* why;
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "abc\r\n", "abc\r\n"},
        {"国门 to 國門, outside GB 2312", "\xE5\x9B\xBD\xE9\x97\xA8", "\xE5\x9C\x8B\xE9\x96\x80"},
        {"干后 to 乾後, inside it", "\xE5\xB9\xB2\xE5\x90\x8E", "\xE4\xB9\xBE\xE5\xBE\x8C"},
        {"中文 unchanged", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"curved quotation marks to corner brackets", "\xE2\x80\x9C\xE2\x80\x98",
         "\xE3\x80\x8E\xE3\x80\x8C"},
        {"©, — and · pass", "\xC2\xA9\xE2\x80\x94\xC2\xB7", "\xC2\xA9\xE2\x80\x94\xC2\xB7"},
        {"U+30FB and U+2015 pass as GB 2312 reads them", "\xE3\x83\xBB\xE2\x80\x95",
         "\xE3\x83\xBB\xE2\x80\x95"},
        {"an emoji and Korean pass", "\xF0\x9F\x98\x80\xED\x95\x9C",
         "\xF0\x9F\x98\x80\xED\x95\x9C"},
        {"a GBK extension character to its GB 2312 form: 佪 to 徊", "\xE4\xBD\xAA", "\xE5\xBE\x8A"},
        {"國 is already Traditional", "\xE5\x9C\x8B", "\xE5\x9C\x8B"},
        {"a byte-order mark is a character like any other", "\xEF\xBB\xBF\xE5\x9B\xBD",
         "\xEF\xBB\xBF\xE5\x9C\x8B"},
        {"a tag character passes", "\xF3\xA0\x80\x81", "\xF3\xA0\x80\x81"},
        {"bytes that are not UTF-8 are kept", "\xD6\xD0\xE5\x9B\xBD", "\xD6\xD0\xE5\x9C\x8B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(toTraditionalUtf8(c.text), c.expected);
    }
}

// Every character: where the designed path gives a result the mapping gives the same one, and
// every other character goes through code page 936 and the table or stays as it is.
TEST(TraditionalUtf8, EveryCharacterAgreesWithTheReference) {
    int changed = 0;
    int designed = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            continue;
        }
        // Beyond the BMP only the tag characters have a form anywhere, and that form is none.
        if (c > 0xFFFF && !(c >= 0xE0000 && c <= 0xE007F)) {
            ASSERT_EQ(toTraditionalChar(c), c);
            continue;
        }
        const std::string own = utf8Of(c);
        const std::string expected = referenceConversion(own);
        designed += designedConversion(own).has_value() ? 1 : 0;
        const std::string got = toTraditionalUtf8(own);
        ASSERT_EQ(got, expected) << "U+" << std::hex << static_cast<uint32_t>(c);
        changed += got != own ? 1 : 0;
    }
    // GB 2312 and ASCII, but not the characters whose Traditional form GB 2312 lacks.
    EXPECT_GT(designed, 5000) << "the designed path is compared with wherever it gives a result";
    EXPECT_GT(changed, 2500) << "the table's changes reach Unicode";
}

// Random texts from characters that matter: whenever the designed path gives a result for the
// whole text, the mapping gives the same bytes.
TEST(TraditionalUtf8, SameBytesAsTheDesignedPathWhereverItGivesAResult) {
    const char* const pool[] = {"a",
                                " ",
                                "\r\n",
                                "<p>",
                                "\xE5\x9B\xBD",
                                "\xE5\xB9\xB2",
                                "\xE5\x90\x8E",
                                "\xE4\xB8\xAD",
                                "\xE2\x80\x9C",
                                "\xE2\x80\x9D",
                                "\xE3\x83\xBB",
                                "\xE2\x80\x95",
                                "\xEF\xBC\x8C",
                                "\xE4\xBD\x99",
                                "\xE9\xA6\x80",
                                "\xC3\xA9",
                                "\xC2\xA9",
                                "\xE2\x80\x94",
                                "\xC2\xB7",
                                "\xF0\x9F\x98\x80",
                                "\xE5\x9C\x8B",
                                "\xE4\xBD\xAA",
                                "\xF3\xA0\x80\x81"};
    std::mt19937 random(7);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t length = 1 + random() % 12;
        // Most texts draw from the first part of the pool only, which GB 2312 holds whole.
        const size_t reach = random() % 3 == 0 ? std::size(pool) : 16;
        for (size_t k = 0; k < length; ++k) {
            text += pool[random() % reach];
        }
        const std::optional<std::string> designed = designedConversion(text);
        const std::string got = toTraditionalUtf8(text);
        ASSERT_EQ(got, referenceConversion(text)) << text;
        // The designed path drops tag characters; a file holding one was never written.
        if (designed && text.find("\xF3\xA0") == std::string::npos) {
            ++compared;
            ASSERT_EQ(got, *designed) << text;
        }
    }
    EXPECT_GT(compared, 500) << "texts the designed path could convert are among them";
}

} // namespace
