#include "Text.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quarnel;

namespace {

Text t(std::string_view bytes) {
    return Text(bytes);
}

TEST(TextValues, AbsentAndEmptyAreOneValue) {
    EXPECT_EQ(Text(), Text(""));
    EXPECT_EQ(Bytes(), Bytes(std::string_view()));
    EXPECT_EQ(textLength(Text()), 0);
    EXPECT_STREQ(Text().c_str(), "");
    EXPECT_EQ(Bytes().count(), 0);
}

TEST(TextValues, TextEndsAtItsFirstZeroByte) {
    EXPECT_EQ(Text(std::string_view("ab\0cd", 5)), t("ab"));
    EXPECT_EQ(Text(std::string("\0x", 2)), Text());
}

TEST(TextValues, CompareText) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"", "", 0},         {"a", "", 1},          {"", "a", -1},    {"ab", "abc", -1},
        {"abc", "ab", 1},    {"abc", "abc", 0},     {"\xB9", "z", 1}, {"z", "\xB9", -1},
        {"\x80", "\x7F", 1}, {"a\xFF", "a\x01", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(compareText(t(c.a), t(c.b)), c.expected);
    }
}

TEST(TextValues, ConcatText) {
    EXPECT_EQ(concatText(t("D:"), t("/")), t("D:/"));
    EXPECT_EQ(concatText(t(""), t("")), Text());
    EXPECT_EQ(concatText(t("a"), t(""), t("bc")), t("abc"));
    EXPECT_EQ(concatText(t("\xD6\xD0")), t("\xD6\xD0"));
}

TEST(TextValues, ResultsNeverShareStorageWithArguments) {
    Text a("abc");
    Text copy = copyText(a);
    Text right = textRight(a, 5);
    Text joined = concatText(a);
    EXPECT_NE(copy.c_str(), a.c_str());
    EXPECT_NE(right.c_str(), a.c_str());
    EXPECT_NE(joined.c_str(), a.c_str());
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copyText(Text()), Text());
}

TEST(TextValues, TextRightCountsBytes) {
    struct Case {
        const char* text;
        int32_t n;
        const char* expected;
    } cases[] = {
        {"abc", 5, "abc"},         {"abc", 2, "bc"}, {"abc", 0, ""}, {"abc", -1, ""}, {"", 3, ""},
        {"ab\xCE\xC4", 1, "\xC4"}, // the second byte of a character alone
        {"ab\x95\x5C", 1, "\x5C"}, // a trailing byte 0x5C reads like a separator
        {"/x/y/", 1, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " n=" << c.n);
        EXPECT_EQ(textRight(t(c.text), c.n), t(c.expected));
    }
}

TEST(TextValues, FindText) {
    struct Case {
        const char* haystack;
        const char* needle;
        int32_t expected;
    } cases[] = {
        {"abcabc", "c", 3},
        {"abc", "", 1},
        {"", "", -1},
        {"", "a", -1},
        {"ABC", "abc", -1},
        {"abc", "abcd", -1},
        {"\x81\x40", "\x40", -1},             // a second byte never starts a match
        {"\xB9\xFA\xD6\xD0", "\xD6\xD0", 3},  // 中 in 国中
        {"\xFA\xD6\xD0\xD0", "\xD0\xD0", 3},  // FA is a lead byte: D0 D0 is a character
        {"\xFA\xD6\xD0\xD0", "\xD6\xD0", -1}, // FA D6 | D0 D0: only across a boundary
        {"\xB9\xFA\xD6\xD0\xD0\xD0", "\xD0\xD0", 5},
        {"a\xB9", "\xB9", 2}, // a lone last byte is still compared
        {"\xB9\xFA"
         "b\xB9",
         "\xB9", 1},
        {"\x81"
         "a"
         "a",
         "a", 3}, // an ASCII second byte is no match start
        {"x\xD6\xD0\xD6\xD0", "\xD0\xD6", -1},
        {"xyz\xD6\xD0", "\xD6\xD0", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "needle " << c.needle << " in " << c.haystack);
        EXPECT_EQ(findText(t(c.haystack), t(c.needle)), c.expected);
    }
}

TEST(TextValues, FindTextInLongRunsOfHighBytes) {
    // Every second byte of this haystack matches the needle's first byte but starts no
    // character, so each candidate needs the boundary check.
    std::string haystack;
    for (int k = 0; k < 100000; ++k) {
        haystack += "\xB0\xB0";
    }
    haystack += "\xB1\xB0\xB2\xB3";
    EXPECT_EQ(findText(Text(haystack), t("\xB0\xB2")), -1); // only at a second byte
    EXPECT_EQ(findText(Text(haystack), t("\xB1\xB0")), 200001);
    EXPECT_EQ(findText(Text(haystack + "\xB0\xB2"), t("\xB0\xB2")), 200005);
}

TEST(TextValues, BytesToTextStopsAtTheFirstZeroByte) {
    struct Case {
        std::string_view bytes;
        const char* expected;
    } cases[] = {
        {std::string_view("a\0b", 3), "a"}, {std::string_view("\0a", 2), ""},
        {std::string_view(), ""},           {std::string_view("a\0b\0", 4), "a"}, // UTF-16 ab
        {"\xD6\xD0", "\xD6\xD0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesToText(Bytes(c.bytes)), t(c.expected));
        EXPECT_EQ(bytesToText(Bytes(std::string(c.bytes))), t(c.expected)) << "moved";
    }
}

TEST(TextValues, TextToBytes) {
    EXPECT_EQ(textToBytes(Text()), Bytes());
    Bytes ab = textToBytes(t("ab"));
    EXPECT_EQ(ab.count(), 2);
    EXPECT_EQ(ab.view(), "ab");
    EXPECT_EQ(textToBytes(Text("ab")).count(), 2) << "moved";
}

TEST(TextValues, BitAnd) {
    EXPECT_EQ(bitAnd(-1, 16), 16);
    EXPECT_EQ(bitAnd(0x37, 16), 16);
    EXPECT_EQ(bitAnd(0x21, 16), 0);
}

TEST(TextValues, TruncateToInteger) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int32_t expected;
    } cases[] = {
        {99.999, 99},
        {-0.5, 0},
        {(5.0 - 16.0) / 3.0, -3},
        {2.9, 2},
        {-2.9, -2},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
        {4294967296.0 + 5.0, 5}, // the low 32 bits of the 64-bit whole
        {2147483648.0, INT32_MIN},
        {1e19, 0},                   // beyond 64 bits
        {-9223372036854775808.0, 0}, // exactly -2^63: low bits are 0
        {(29.0 / 100.0) * 100.0, 28},
        {(57.0 / 100.0) * 100.0, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(truncateToInteger(c.x), c.expected);
    }
}

// A resize keeps the bytes that fit whichever kinds of block it goes from and to: small ones
// and large ones are stored differently, and a large one grows and shrinks by moving its pages.
TEST(ByteBufferResize, KeepsTheBytesThatFit) {
    constexpr size_t mib = size_t{1} << 20;
    const struct Row {
        const char* why;
        size_t from, to;
    } rows[] = {
        {"small, grown", 100, 5000},
        {"small to large", 5000, 6 * mib},
        {"large, grown", 6 * mib, 40 * mib + 3},
        {"large, shrunk", 40 * mib + 3, 5 * mib},
        {"large to small", 6 * mib, 4095},
        {"nothing to large", 0, 5 * mib},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ByteBuffer buffer = ByteBuffer::allocate(row.from);
        ASSERT_EQ(buffer.size(), row.from);
        for (size_t k = 0; k < row.from; ++k) {
            buffer.data()[k] = static_cast<char>(k * 7 + k / 4096);
        }
        ASSERT_TRUE(buffer.resize(row.to));
        ASSERT_EQ(buffer.size(), row.to);
        size_t wrong = 0;
        for (size_t k = 0; k < std::min(row.from, row.to); ++k) {
            wrong += buffer.data()[k] != static_cast<char>(k * 7 + k / 4096);
        }
        EXPECT_EQ(wrong, 0u);
        buffer.data()[row.to - 1] = 'x'; // the new room is there to write
        ASSERT_TRUE(buffer.resize(0));
        EXPECT_EQ(buffer.data(), nullptr);
    }
}

} // namespace
