/*
 * Checks how judgedGbk tells text saved in GBK from bytes that merely can be read as it. Samples
 * are written here in UTF-8, recoded by iconv and, for some rows, wrapped in a page with or
 * without a charset declaration. Each sample must first decode as code page 936, so that what is
 * tested is the judgement and not the decoding.
 */
#include "GbkText.h"
#include "Cp936Utf8.h"
#include "IconvConverter.h"
#include "Recoding.h"

#include <gtest/gtest.h>
#include <string>

using namespace quarnel;

namespace {

// Text made here, recoded by iconv as a file would have been saved.
std::string recoded(const char* to, const std::string& utf8) {
    // The target comes first, then the source. Should iconv lack a character or the charset, the
    // check below names the charset instead of leaving a puzzling verdict later.
    const IconvConverter converter(to, "UTF-8");
    Conversion done = convertBytes(converter, utf8);
    EXPECT_TRUE(done.completed) << to;
    return std::string(done.bytes.view());
}

// Also recoded as GB2312 below, so it must keep to characters that the smaller set has.
const std::string simplified =
    "我们的网站提供最新的产品信息和技术支持，欢迎访问。如有问题请联系客服中心。";
const std::string traditional =
    "我們的網站提供最新的產品資訊與技術支援，歡迎光臨。如有問題請聯繫客服中心。";

// The body goes in as raw bytes, so a page can declare one charset and hold another.
std::string page(const std::string& declaration, const std::string& body) {
    return "<html><head>" + declaration + "<title>t</title></head>\n<body><p>" + body +
           "</p></body></html>\n";
}

TEST(GbkText, TellsGbkFromWhatOnlyReadsAsIt) {
    // Left open after "charset=": each row adds the name and the closing quote and bracket. The
    // same GBK body is judged GBK under gb2312 and not under big5 or utf-8, so a declaration
    // outweighs how the text reads.
    const std::string meta = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
    struct Case {
        const char* why;
        std::string bytes;
        bool gbk;
    } cases[] = {
        {"Simplified text in GBK", recoded("GBK", simplified), true},
        {"Simplified text in GB 2312", recoded("GB2312", simplified), true},
        {"Traditional text in GBK", recoded("GBK", traditional), true},
        {"a page declared gb2312", page(meta + "gb2312\">", recoded("GBK", simplified)), true},
        {"an HTML5 page declared GBK", page("<meta charset=\"GBK\">", recoded("GBK", traditional)),
         true},
        {"a style sheet declared gbk",
         "@charset \"gbk\";\n/* " + recoded("GBK", simplified) + " */", true},
        {"an undeclared page", page("", recoded("GBK", simplified)), true},
        {"two common characters (中文), the one too rare in Big5", recoded("GBK", "中文"), true},
        {"escape sequences of a log", "\x1b[31m" + recoded("GBK", simplified) + "\x1b[0m\n", true},
        {"a page declared big5, however it reads",
         page(meta + "big5\">", recoded("GBK", simplified)), false},
        {"a page declared UTF-8 that is not", page(meta + "utf-8\">", recoded("GBK", simplified)),
         false},
        {"two frequent Big5 characters (測試) alone", recoded("BIG5", "測試"), false},
        {"Latin-1 letters that pair up as GBK", "H\xE9l\xE8ne et S\xE3o \xE9l\xE8ve", false},
        {"Windows-1252 quotes that pair up as GBK", "\x93Quoted\x94s \x92t", false},
        {"a binary file", std::string("\x89PNG\r\n\x1a\n\x01\x02\xB0\xA1\x03\x04\xD6\xD0", 16),
         false},
        {"ASCII alone and the euro sign", "price \x80 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every case reads whole as code page 936, as the conversion asks before it judges.
        ASSERT_TRUE(cp936ToUtf8(c.bytes).has_value());
        EXPECT_EQ(judgedGbk(c.bytes), c.gbk);
    }
}

} // namespace
