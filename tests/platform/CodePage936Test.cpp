// The code page 936 crossing: all or nothing where the system holds the text, lossy only
// where it is shown.
#include "CodePage936.h"

#include <gtest/gtest.h>

using namespace quarnel;

namespace {

using namespace std::string_view_literals;
using namespace Qt::Literals::StringLiterals;

struct EncodeCase {
    QString unicode;
    std::optional<std::string_view> expected;
};

TEST(CodePage936Test, EncodeIsAllOrNothing) {
    const EncodeCase cases[] = {
        {u""_s, ""sv},
        {u"abc"_s, "abc"sv},
        {u"中文"_s, "\xD6\xD0\xCE\xC4"sv},
        {u"繁體"_s, "\xB7\xB1\xF3\x77"sv},
        {u"a\0b"_s, "a"sv},                     // cut at the first zero
        {u"한글"_s, std::nullopt},              // Korean has no form
        {u"ok😀"_s, std::nullopt},               // nor has an emoji
        {u"x"_s + QChar(0xD800), std::nullopt}, // a lone surrogate is no character
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.unicode.toStdString());
        std::optional<Text> t = encodeCp936(c.unicode);
        ASSERT_EQ(t.has_value(), c.expected.has_value());
        if (t) {
            EXPECT_EQ(t->view(), *c.expected);
        }
    }
}

struct DecodeCase {
    std::string_view bytes;
    std::optional<QString> strict;
    QString lossy;
};

TEST(CodePage936Test, DecodeStrictOrForShowing) {
    const QString bad(QChar::ReplacementCharacter);
    const DecodeCase cases[] = {
        {""sv, u""_s, u""_s},
        {"abc\r\n"sv, u"abc\r\n"_s, u"abc\r\n"_s},
        {"\xD6\xD0\xCE\xC4"sv, u"中文"_s, u"中文"_s},
        // A lead byte at the end has no second byte.
        {"ab\x81"sv, std::nullopt, u"ab"_s + bad},
        // An unassigned pair is one character: the reading stays in step after it.
        {"\xE4\xB8\xAD\xE6\x96\x87"sv, std::nullopt, u"涓"_s + bad + u"枃"_s},
        {"\xFF\xFFz"sv, std::nullopt, bad + u"z"_s},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::optional<QString> strict = decodeCp936(c.bytes);
        ASSERT_EQ(strict.has_value(), c.strict.has_value());
        if (strict) {
            EXPECT_EQ(*strict, *c.strict);
        }
        EXPECT_EQ(decodeCp936Lossy(c.bytes), c.lossy);
        EXPECT_EQ(QString::fromStdString(cp936ToUtf8Lossy(c.bytes)), c.lossy);
    }
}

TEST(CodePage936Test, LossyReadingOfALargeTextKeepsEveryCharacter) {
    std::string gbk;
    for (int i = 0; i < 100000; ++i) {
        gbk += "\xD6\xD0\xCE\xC4\xFF\xFF"
               "a\n";
    }
    const std::string utf8 = cp936ToUtf8Lossy(gbk);
    EXPECT_EQ(QString::fromStdString(utf8).size(), 100000 * 5);
}

struct PathCase {
    std::string_view bytes;
    QString shown;
};

TEST(CodePage936Test, PathsAreShownDecodedForReading) {
    const PathCase cases[] = {
        {"/srv/site/index.html"sv, u"/srv/site/index.html"_s},
        {"/home/\xE7\x94\xA8\xE6\x88\xB7"sv, u"/home/用户"_s}, // UTF-8 names as UTF-8
        {"/t/\xD6\xD0\xCE\xC4.txt"sv, u"/t/中文.txt"_s},       // GBK names as GBK
        {"/t/\xED\x95\x9C.txt"sv, u"/t/한.txt"_s},             // UTF-8 outside GBK
        {"/t/\xFF.txt"sv, u"/t/"_s + QChar(QChar::ReplacementCharacter) + u".txt"_s},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decodePathForDisplay(c.bytes), c.shown);
    }
}

} // namespace
