// UTF-8 worked on directly: the validator, a file's UTF-8 text, characters, byte search, and the
// code page 936 crossings the handlers use.
#include "Utf8.h"
#include "Cp936Utf8.h"
#include "IconvConverter.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

using namespace quarnel;

namespace {

using namespace std::string_view_literals;

// glibc's verdict, the one the validator must give.
bool iconvAcceptsUtf8(std::string_view bytes) {
    IconvConverter converter("UTF-32LE", "UTF-8");
    // iconv's interface takes a pointer to non-const input, though it only reads the bytes.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    // A UTF-8 byte yields at most one character, and that takes four bytes in UTF-32, so the
    // output cannot run out of room and a failure can only be about the input. The extra four keep
    // the buffer from being empty when the input is.
    std::string out(bytes.size() * 4 + 4, '\0');
    char* outPtr = out.data();
    size_t outLeft = out.size();
    // iconv reports a sequence cut off at the end as an error too, so E4 B8 alone is refused just
    // like a stray 80.
    return converter.convert(&in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
}

TEST(Utf8, Validator) {
    struct Case {
        const char* why;
        // Rows with a zero byte inside need the sv suffix, since a string_view made from a plain
        // literal ends at the first zero.
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII, longer than a word", "plain ASCII text, long enough for the fast path", true},
        {"zero bytes are characters", "a\0b"sv, true},
        {"中文", "\xE4\xB8\xAD\xE6\x96\x87", true},
        {"©, —, ·", "\xC2\xA9\xE2\x80\x94\xC2\xB7", true},
        {"an emoji", "\xF0\x9F\x98\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"a byte-order mark is a character", "\xEF\xBB\xBF", true},
        {"GBK 中文", "\xD6\xD0\xCE\xC4", false},
        {"a stray continuation byte", "a\x80", false},
        {"overlong NUL", "\xC0\x80", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\x80", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five bytes", "\xF8\x88\x80\x80\x80", false},
        {"FE and FF", "\xFE\xFF", false},
        {"cut off at the end", "abcdefgh\xE4\xB8", false},
        {"cut off by ASCII", "\xE4\xB8xyzabcdefgh", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(isUtf8(c.bytes), c.valid);
        EXPECT_EQ(iconvAcceptsUtf8(c.bytes), c.valid) << "glibc agrees";
    }
}

// Short runs of bytes biased towards UTF-8's lead and continuation bytes: the validator gives
// glibc's verdict on every one of them.
TEST(Utf8, ValidatorAgreesWithIconv) {
    std::mt19937 random(11);
    // Mostly values on either side of a limit. After ED, 9F is the last second byte allowed and A0
    // would begin the surrogates; after F4, 8F is the last and 90 would pass U+10FFFF.
    const unsigned char interesting[] = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
        0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF, 0xB8, 0xAD, 0xBB};
    int valid = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string bytes;
        // A long ASCII run first now and then, so that the word-at-a-time path meets the rest.
        if (random() % 4 == 0) {
            // Between 0 and 19 letters, so the bytes that matter start at varying distances from a
            // word boundary.
            bytes.assign(random() % 20, 'x');
        }
        const size_t length = 1 + random() % 6;
        for (size_t k = 0; k < length; ++k) {
            bytes.push_back(static_cast<char>(interesting[random() % std::size(interesting)]));
        }
        const bool expected = iconvAcceptsUtf8(bytes);
        // Counted by glibc's verdict, so the minimum below speaks about the input drawn and not
        // about the validator.
        valid += expected ? 1 : 0;
        ASSERT_EQ(isUtf8(bytes), expected) << "bytes of round " << round;
    }
    EXPECT_GT(valid, 1000) << "the rounds reach well-formed input too";
}

TEST(Utf8, FileText) {
    struct Case {
        const char* why;
        std::string_view bytes;
        // No value means that the bytes were refused, which differs from an empty text: a
        // byte-order mark alone gives "".
        std::optional<std::string_view> text;
    } cases[] = {
        {"as it is", "abc \xC2\xA9", "abc \xC2\xA9"sv},
        {"a leading byte-order mark is dropped", "\xEF\xBB\xBF\xE4\xB8\xAD", "\xE4\xB8\xAD"sv},
        {"only a leading one", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"sv},
        {"up to the first zero byte", "abc\0def"sv, "abc"sv},
        {"the rest must be UTF-8 too", "abc\0\xD6\xD0"sv, std::nullopt},
        {"not UTF-8", "\xD6\xD0\xCE\xC4", std::nullopt},
        {"a byte-order mark alone", "\xEF\xBB\xBF", ""sv},
        {"empty", "", ""sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(utf8FileText(c.bytes), c.text);
    }
}

TEST(Utf8, CharactersBackAndForth) {
    // One to four bytes long when encoded, the two ends of the range included; U+0000 becomes a
    // single zero byte.
    for (char32_t c : {U'a', U'\u00A9', U'\u4E2D', U'\U0001F600', U'\U0010FFFF', U'\0'}) {
        std::string bytes;
        appendUtf8(bytes, c);
        EXPECT_TRUE(isUtf8(bytes));
        const Utf8Char back = utf8CharAt(bytes, 0);
        EXPECT_EQ(back.c, c);
        EXPECT_EQ(back.next, bytes.size());
    }
    // A byte that starts nothing well-formed is one step of one byte.
    EXPECT_EQ(utf8CharAt("\xD6\xD0", 0).next, 1u);
    // E4 announces three bytes and only two are there. The step is still one, so a walk over
    // broken text moves on without passing the end.
    EXPECT_EQ(utf8CharAt("\xE4\xB8", 0).next, 1u);
}

TEST(Utf8, FindAllBytes) {
    struct Case {
        std::string_view haystack;
        std::string_view needle;
        // Offsets count bytes, not characters: in the last row the second match is at 6, after two
        // characters of three bytes each.
        std::vector<size_t> found;
    } cases[] = {
        {"abcabc", "bc", {1, 4}},
        {"aaaa", "aa", {0, 2}}, // none overlaps the one before
        {"abc", "", {}},
        {"", "a", {}},
        {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD", "\xE4\xB8\xAD", {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.haystack);
        EXPECT_EQ(findAllBytes(c.haystack, c.needle), c.found);
    }
}

TEST(Utf8, FindAllTextKeepsToCharacterBoundaries) {
    struct Case {
        std::string_view haystack;
        std::string_view needle;
        // Only the start of a match has to lie on a boundary. FA D6 D0 D0 reads as FA D6 and D0
        // D0, so the D6 D0 at offset 1 does not count, while a lone B9 is found even where a byte
        // that could complete it follows.
        std::vector<size_t> found;
    } cases[] = {
        {"\xB9\xFA\xD6\xD0\xD6\xD0", "\xD6\xD0", {2, 4}},
        {"\xFA\xD6\xD0\xD0", "\xD6\xD0", {}}, // only across a boundary
        {"aaaa", "aa", {0, 2}},
        {"a\xB9"
         "a\xB9",
         "\xB9",
         {1, 3}},
        {"abc", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.haystack);
        EXPECT_EQ(findAllText(c.haystack, c.needle), c.found);
    }
}

TEST(Cp936Utf8, StrictBothWaysAndLossyForShowing) {
    EXPECT_EQ(cp936ToUtf8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(cp936ToUtf8(""), "");
    EXPECT_EQ(cp936ToUtf8("\xD6"), std::nullopt) << "cut off";
    EXPECT_EQ(utf8ToCp936("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(utf8ToCp936("\xE5\x9C\x8B"), "\x87\xF8") << "國 has a GBK form";
    EXPECT_EQ(utf8ToCp936("\xC2\xA9"), std::nullopt) << "© has none";
    EXPECT_EQ(utf8ToCp936("\xF0\x9F\x98\x80"), std::nullopt) << "nor an emoji";
    EXPECT_EQ(cp936ToUtf8Lossy("ab\x81"), "ab\xEF\xBF\xBD");
    // The two bytes FF FF together give one replacement character, and decoding picks up again at
    // the next pair.
    EXPECT_EQ(cp936ToUtf8Lossy("\xD6\xD0\xFF\xFF\xCE\xC4"), "\xE4\xB8\xAD\xEF\xBF\xBD\xE6\x96\x87");
}

// Text cut where its characters start, decoded piece by piece for showing, reads as the whole
// would: the preview relies on it to carry its highlights over.
TEST(Cp936Utf8, PiecesCutAtCharactersDecodeAsTheWhole) {
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        std::vector<size_t> starts{0};
        while (text.size() < 200) {
            if (random() % 3 == 0) {
                text.push_back(static_cast<char>(0x20 + random() % 0x5F));
            } else {
                text.push_back(static_cast<char>(0x81 + random() % 0x7E));
                // Second bytes run from 0x40 to 0xFE, 0x7F among them, so some pairs do not decode
                // and the pieces must agree on replacement characters as well.
                text.push_back(static_cast<char>(0x40 + random() % 0xBF));
            }
            // Noted after each character, so the last entry is the length of the text.
            starts.push_back(text.size());
        }
        std::string pieces;
        size_t done = 0;
        // The first piece is empty, as both ends are 0; later ones hold one to five characters.
        // The step can jump past the last entry, which is why the remainder is appended after the
        // loop.
        for (size_t k = 0; k < starts.size(); k += 1 + random() % 5) {
            appendCp936ToUtf8Lossy(pieces, std::string_view(text).substr(done, starts[k] - done));
            done = starts[k];
        }
        appendCp936ToUtf8Lossy(pieces, std::string_view(text).substr(done));
        ASSERT_EQ(pieces, cp936ToUtf8Lossy(text)) << "round " << round;
    }
}

// Code page 936 reads 0x80 alone, as the euro sign; Text takes the byte after it along. Where
// that byte is from 0x80 up, reading the whole at once took it for the start of the next
// character, and a piece cut where Text's next character starts read otherwise.
TEST(Cp936Utf8, AEuroSignBeforeAByteFrom0x80UpReadsAsTextCountsIt) {
    const std::string bad = "\xEF\xBF\xBD";
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string_view bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"\x80"sv, euro},
        {"\x80"
         "5"sv,
         euro + "5"},
        {"\x80\xA9S"sv, bad + "S"},
        {"\x80\xFF\xFF\xFF\xFF"sv, bad + bad + bad},
        {"\xFF\x00\x80\xA9S"sv, bad + bad + "S"},
        {"\xD6\x80\x80\xD6\xD6\xD0"sv, std::string("\xE8\xAC\xA4") + bad + "\xE4\xB8\xAD"},
        {"a\x80\x80\x80"sv, "a" + bad + euro},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(cp936ToUtf8Lossy(c.bytes), c.shown);
        for (size_t at = 0; at < c.bytes.size();) {
            at +=
                static_cast<unsigned char>(c.bytes[at]) >= 0x80 && at + 1 < c.bytes.size() ? 2 : 1;
            std::string pieces;
            appendCp936ToUtf8Lossy(pieces, c.bytes.substr(0, at));
            appendCp936ToUtf8Lossy(pieces, c.bytes.substr(at));
            EXPECT_EQ(pieces, c.shown) << "cut at " << at;
        }
    }
}

// A preview decodes beside the window, which goes on crossing the same boundary: each thread's
// texts come through whole, whatever the other does meanwhile.
TEST(Cp936Utf8, TwoThreadsAtOnceEachGetTheirOwnText) {
    // Repeats a five-byte unit until the size is reached, so 65536 gives 65540 bytes and no pair
    // is ever cut. The two texts share neither letter nor characters, so a mix-up between threads
    // would show.
    auto textOf = [](char ascii, std::string_view gbk, size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            text += ascii;
            text += gbk;
        }
        return text;
    };
    const std::string one = textOf('a', "\xD6\xD0\xCE\xC4", 1 << 16); // 中文
    const std::string two = textOf('b', "\xB9\xFA\xC3\xC5", 1 << 16); // 国门
    // Decoded before the second thread exists, so the expected texts come from undisturbed calls.
    const std::string oneUtf8 = cp936ToUtf8Lossy(one);
    const std::string twoUtf8 = cp936ToUtf8Lossy(two);
    auto decodeOver = [](const std::string& gbk, const std::string& utf8, int& wrong) {
        for (int round = 0; round < 200; ++round) {
            // Each mismatch adds one, up to 600 for a thread. Each thread has a counter of its
            // own, so none needs a lock.
            wrong += cp936ToUtf8Lossy(gbk) != utf8;
            wrong += cp936ToUtf8(gbk) != utf8;
            wrong += utf8ToCp936(utf8) != gbk;
        }
    };
    int wrongOne = 0;
    int wrongTwo = 0;
    {
        // The jthread joins at the end of this block, so wrongTwo is final before it is read
        // below.
        std::jthread beside([&] { decodeOver(two, twoUtf8, wrongTwo); });
        decodeOver(one, oneUtf8, wrongOne);
    }
    EXPECT_EQ(wrongOne, 0);
    EXPECT_EQ(wrongTwo, 0);
}

} // namespace
