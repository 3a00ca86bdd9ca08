/*
 * Checks the GBK conversion to Traditional characters at three depths: hand-written byte
 * sequences, each two-byte text with a first byte from 0x80 up, and a megabyte of random bytes.
 * The last two take their expected bytes from traditionalTable through traditionalTableOffset,
 * where a negative offset means that the pair stays as it is. So they test the walk and the
 * lookup, while the entries themselves are held against fixed bytes only in the hand-written
 * cases.
 */
#include "Traditional.h"
#include "TraditionalTable.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace quarnel;

namespace {

std::string hexOf(std::string_view bytes) {
    std::string s;
    char b[4];
    // Read as unsigned char, 0xB9 prints as B9; a negative char would be widened to FFFFFFB9 and
    // cut short by the buffer, which holds just two digits, a space and the terminator.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s;
}

TEST(ToTraditional, Cases) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string_view expected;
    } cases[] = {
        {"empty", "", ""},
        {"ASCII", "abc, 1 + 2\n", "abc, 1 + 2\n"},
        {"国门", "\xB9\xFA\xC3\xC5", "\x87\xF8\xE9\x54"},
        {"abc国", "abc\xB9\xFA", "abc\x87\xF8"},
        {"中文 unchanged", "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4"},
        {"double quotes", "\xA1\xB0x\xA1\xB1", "\xA1\xBAx\xA1\xBB"},
        {"single quotes", "\xA1\xAE\xA1\xAF", "\xA1\xB8\xA1\xB9"},
        {"second byte in the ASCII range", "\x87\x46-", "\xBA\xF4-"}, // 嘑 -> 呼
        {"GBK extension source", "\x81\xDD", "\xBB\xB2"},             // 佪 -> 徊
        // Ill-formed units keep both bytes, and the walk goes on after them.
        {"first byte 0x81, digit",
         "\x81"
         "1\xB9\xFA",
         "\x81"
         "1\x87\xF8"},
        {"first byte 0x80", "\x80\xB9\xB9\xFA", "\x80\xB9\x87\xF8"},
        {"first byte 0xFF", "\xFF\xB9\xB9\xFA", "\xFF\xB9\x87\xF8"},
        {"second byte 0x3F", "\xB9\x3F\xB9\xFA", "\xB9\x3F\x87\xF8"},
        {"second byte 0x7F", "\xB9\x7F\xB9\xFA", "\xB9\x7F\x87\xF8"},
        {"second byte 0xFF", "\xB9\xFF\xB9\xFA", "\xB9\xFF\x87\xF8"},
        {"second byte a line end", "\xB9\n\xB9\xFA", "\xB9\n\x87\xF8"},
        // A lone last lead byte stays and ends the walk.
        {"lone last byte", "\xB9", "\xB9"},
        {"lone byte after 国", "\xB9\xFA\xB9", "\x87\xF8\xB9"},
        {"user-defined areas", "\xAA\xA1\xF8\xA1\xA1\x40", "\xAA\xA1\xF8\xA1\xA1\x40"},
        {"unassigned code", "\xA2\xA1", "\xA2\xA1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text in(c.text);
        Text out = toTraditional(in);
        EXPECT_EQ(hexOf(out.view()), hexOf(c.expected));
        // Holds only if converted codes convert to themselves: 87 F8, made from B9 FA, must come
        // out as 87 F8 again.
        EXPECT_EQ(toTraditional(out), out) << "a second pass changed more";
        EXPECT_EQ(in, Text(c.text)) << "the argument changed";
        // Both texts are still alive, so different addresses mean that the result has storage of
        // its own.
        if (!out.empty()) {
            EXPECT_NE(out.c_str(), in.c_str());
        }
    }
}

TEST(ToTraditional, AbsentGivesAbsent) {
    EXPECT_TRUE(toTraditional(Text()).empty());
    EXPECT_TRUE(toTraditional(Text("")).empty());
}

// Every two-byte text gives exactly its table entry, or itself outside the code space.
TEST(ToTraditional, EveryPairOfBytesGivesItsEntry) {
    for (unsigned first = 0x80; first <= 0xFF; ++first) {
        for (unsigned second = 1; second <= 0xFF; ++second) {
            const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
            std::string expected(pair, 2);
            if (int at = traditionalTableOffset(first, second); at >= 0) {
                expected.assign(reinterpret_cast<const char*>(traditionalTable.data() + at), 2);
            }
            ASSERT_EQ(hexOf(toTraditional(Text(std::string_view(pair, 2))).view()),
                      hexOf(expected));
        }
    }
}

// Random bytes, ill-formed GBK included: the same length, no zero byte, and the same result as
// a walk written straight from the lead-byte rule over the dense table.
TEST(ToTraditional, RandomBytesAgreeWithAPlainWalk) {
    std::mt19937 random(5);
    std::string bytes(1 << 20, '\0');
    for (char& b : bytes) {
        unsigned pick = random() % 4;
        // About one byte in four falls in 0x01 to 0x7F and the rest in 0x80 to 0xFF, so zero
        // cannot occur and ASCII often lands in second place after a lead byte.
        b = static_cast<char>(pick == 0 ? 1 + random() % 0x7F : 0x80 + random() % 0x80);
    }
    std::string expected = bytes;
    for (size_t at = 0; at < expected.size();) {
        auto lead = static_cast<unsigned char>(expected[at]);
        if (lead < 0x80) {
            at += 1;
            continue;
        }
        if (at + 1 == expected.size()) {
            break;
        }
        int entry = traditionalTableOffset(lead, static_cast<unsigned char>(expected[at + 1]));
        if (entry >= 0) {
            expected[at] = static_cast<char>(traditionalTable[entry]);
            expected[at + 1] = static_cast<char>(traditionalTable[entry + 1]);
        }
        // Two bytes even without an entry: in 80 B9 B9 FA the walk must step over 80 B9 to meet B9
        // FA, where a step of one would pair B9 with B9.
        at += 2;
    }
    Text out = toTraditional(Text(bytes));
    ASSERT_EQ(out.view().size(), bytes.size());
    // Compared as a plain bool, so that a failure does not print both megabytes.
    EXPECT_TRUE(out.view() == expected);
    EXPECT_EQ(toTraditional(out), out);
}

} // namespace
