/*
 * Checks the conversion between GB 2312 text and UTF-8 bytes, from single characters up to a
 * million bytes. Tables of inputs go through decodeUtf8 and encodeUtf8, where a failure shows as
 * an empty result. Other tests call convertBytes with a converter of their own, to see what that
 * hides: whether the conversion completed and how many iconv calls it took. The rest count the
 * event pumps of each conversion and send every GB 2312 character there and back.
 */
#include "Recoding.h"
#include "EventPump.h"
#include "IconvConverter.h"

#include <functional>
#include <gtest/gtest.h>
#include <new>

using namespace quarnel;

namespace {

// Views rather than C strings, so that a row can hold a zero byte by giving its length, as the
// "a\0b" row does.
struct Case {
    std::string_view input;
    std::string_view expected; // empty: the absent value
    const char* why;
};

TEST(Recoding, DecodeUtf8) {
    const Case cases[] = {
        {"", "", "empty input"},
        {"abc", "abc", "ASCII"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4", "中文"},
        {"\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87", "", "a byte-order mark fails"},
        {"\xE5\x9C\x8B", "", "國 has no GB 2312 form"},
        {"\xC2\xB7", "", "U+00B7 has no GB 2312 form"},
        {"\xE2\x80\x94", "", "U+2014 has no GB 2312 form"},
        {"\xC2\xA9", "", "U+00A9 has no GB 2312 form"},
        {"\xC3\xA9", "\xA8\xA6", "U+00E9"},
        {"\xD6\xD0", "", "GBK bytes are not UTF-8"},
        {"\xE4\xB8", "", "a cut-off sequence"},
        {std::string_view("a\0b", 3), "a", "the text ends at a zero byte"},
        {"\xE3\x83\xBB", "\xA1\xA4", "U+30FB is A1A4"},
        {"\xE2\x80\x95", "\xA1\xAA", "U+2015 is A1AA"},
        {"\x80", "", "a stray continuation byte"},
        {"\xC0\xAF", "", "an overlong form"},
        {"a\xFE", "", "byte FE"},
        {"a\xFF", "", "byte FF"},
        {"a\xF3\xA0\x80\x81"
         "b",
         "ab", "a tag character is dropped"},
        {"\xF3\xA0\x81\xBF", "", "only tag characters: empty result"},
        {"\xE2\x80\x9C\xE2\x80\x9D", "\xA1\xB0\xA1\xB1", "curved quotation marks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty expected turns into Text(), so a failed decode and an empty result look the
        // same here; ConvertBytesFlags tells them apart.
        EXPECT_EQ(decodeUtf8(Bytes(c.input)), Text(c.expected));
    }
}

TEST(Recoding, EncodeUtf8) {
    const Case cases[] = {
        {"", "", "empty text"},
        {"abc", "abc", "ASCII"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87", "中文"},
        {"\xA1\xA4", "\xE3\x83\xBB", "A1A4 is U+30FB"},
        {"\xA1\xAA", "\xE2\x80\x95", "A1AA is U+2015"},
        {"\xD6\xD0\x87\xF8", "", "國 as GBK (87 F8) fails the whole text"},
        {"\xBA\x86\xD6\xD0", "", "簡 as GBK (BA 86)"},
        {"abc\xD6", "", "a lone last lead byte"},
        {"\x80", "", "byte 80"},
        {"\xA0\xA1", "", "byte A0"},
        {"\xFF\xA1", "", "byte FF"},
        {"\xD6"
         "a",
         "", "a lead byte before ASCII"},
        {"\xAA\xA1", "", "an unassigned pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // One bad byte or pair empties the whole result: "abc" before a lone lead byte is not
        // kept.
        EXPECT_EQ(encodeUtf8(Text(c.input)), Bytes(c.expected));
    }
}

TEST(Recoding, GrowthStepAndCallCount) {
    // The target charset comes first, then the source.
    IconvConverter toUtf8Converter("UTF-8", "GB2312");
    IconvConverter toGbConverter("GB2312", "UTF-8");
    ASSERT_TRUE(toUtf8Converter.valid());
    const IconvConverter& toUtf8 = toUtf8Converter;
    const IconvConverter& toGb = toGbConverter;
    struct Row {
        const char* why;
        const IconvConverter& converter;
        std::string input;
        int calls;
        size_t outputSize;
    } rows[] = {
        {"ASCII to UTF-8", toUtf8, std::string(1000000, 'a'), 1, 1000000},
        {"ASCII from UTF-8", toGb, std::string(1000000, 'a'), 1, 1000000},
        {"hanzi to UTF-8: the buffer grows once, to 1,500,128 bytes", toUtf8,
         [] {
             // 500,000 characters of 2 bytes make 1,000,000 bytes in; at 3 bytes each in UTF-8,
             // 1,500,000 come out. The first call runs out of room and the second finishes.
             std::string s;
             for (int k = 0; k < 500000; ++k) {
                 s += "\xD6\xD0";
             }
             return s;
         }(),
         2, 1500000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Conversion out = convertBytes(row.converter, row.input);
        EXPECT_TRUE(out.completed);
        // An exact count, so a change to the first buffer size or to the growth step shows up here
        // even when the bytes stay right.
        EXPECT_EQ(out.iconvCalls, row.calls);
        EXPECT_EQ(out.bytes.view().size(), row.outputSize);
    }
}

TEST(Recoding, ConvertBytesFlags) {
    IconvConverter invalid("NO-SUCH-CHARSET", "UTF-8");
    Conversion out = convertBytes(invalid, "abc");
    // The bytes are empty for a failure and for empty input alike; only completed separates the
    // two.
    EXPECT_EQ(out.bytes, Bytes());
    EXPECT_FALSE(out.completed) << "the invalid converter";
    // A pair glibc always carries fails to open only for want of memory.
    EXPECT_THROW((void)IconvConverter::builtIn("NO-SUCH-CHARSET", "UTF-8"), std::bad_alloc);
    IconvConverter converter("GB2312", "UTF-8");
    out = convertBytes(converter, "");
    EXPECT_EQ(out.bytes, Bytes());
    EXPECT_TRUE(out.completed) << "empty input completes";
    // "ab" converts, but the character after it has no GB 2312 form, so those two bytes are
    // dropped as well.
    out = convertBytes(converter, "ab\xE5\x9C\x8B");
    EXPECT_EQ(out.bytes, Bytes());
    EXPECT_FALSE(out.completed) << "no partial result";
}

// Text of n hanzi that all need 3 UTF-8 bytes, where 12 calls cannot be enough only if the
// growth step were wrong: the 1.5x bound is met by the first enlargement.
TEST(Recoding, EncodingNeverNeedsMoreThanTwoCalls) {
    std::string hanzi;
    for (int k = 0; k < 3; ++k) {
        hanzi += "\xB0\xA1";
    }
    IconvConverter converter("UTF-8", "GB2312");
    Conversion out = convertBytes(converter, hanzi);
    EXPECT_TRUE(out.completed);
    EXPECT_LE(out.iconvCalls, 2);
    // 3 characters of 3 bytes each, from 6 bytes of input.
    EXPECT_EQ(out.bytes.view().size(), 9u);
}

// Outside the test, so that countPump, which takes no arguments, can reach it.
int pumps = 0;
void countPump() {
    ++pumps;
}

TEST(Recoding, PumpsTwicePerCall) {
    // The pump that was installed is kept and put back at the end, so that later tests do not run
    // with the counting one.
    EventPump previous = setEventPump(countPump);
    struct Row {
        const char* why;
        std::function<void()> call;
    } rows[] = {
        {"decode", [] { decodeUtf8(Bytes("\xE4\xB8\xAD")); }},
        {"decode of nothing", [] { decodeUtf8(Bytes()); }},
        {"decode that fails", [] { decodeUtf8(Bytes("\xFF")); }},
        {"encode", [] { encodeUtf8(Text("\xD6\xD0")); }},
        {"encode of nothing", [] { encodeUtf8(Text()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Set back for each row, so that a row's count does not include the one before.
        pumps = 0;
        row.call();
        // Two also holds for empty input and for input that fails: a conversion that returns early
        // must still pump both times.
        EXPECT_EQ(pumps, 2);
    }
    setEventPump(previous);
}

TEST(Recoding, RoundTripOfEveryGb2312Character) {
    std::string all;
    int characters = 0;
    // 94 lead bytes by 94 trail bytes give 8,836 pairs. Those that encode to nothing are taken as
    // unassigned, and 7,445 must remain.
    for (int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            std::string one{static_cast<char>(lead), static_cast<char>(trail)};
            Bytes utf8 = encodeUtf8(Text(one));
            if (!utf8.empty()) {
                ++characters;
                all += one;
                EXPECT_EQ(decodeUtf8(utf8), Text(one)) << std::hex << lead << trail;
            }
        }
    }
    EXPECT_EQ(characters, 7445) << "GB 2312 has 7,445 characters";
    // Each character has been checked alone; here all 14,890 bytes go through in one conversion,
    // so that neighbours and buffer growth are covered too.
    EXPECT_EQ(decodeUtf8(encodeUtf8(Text(all))), Text(all));
}

} // namespace
