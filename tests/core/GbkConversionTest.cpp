// GBK files converted in GBK: the bytes written, what is kept where GBK has no code, and which
// files of a mixed tree the conversion rewrites.
#include "GbkConversion.h"
#include "AppState.h"
#include "Cp936Utf8.h"
#include "Handlers.h"
#include "IconvConverter.h"
#include "Recoding.h"
#include "RecordingView.h"
#include "StateHome.h"
#include "TempTree.h"
#include "Traditional.h"

#include <gtest/gtest.h>
#include <map>

using namespace quarnel;

namespace {

std::string recoded(const char* to, const std::string& utf8) {
    const IconvConverter converter(to, "UTF-8");
    Conversion done = convertBytes(converter, utf8);
    EXPECT_TRUE(done.completed) << to;
    return std::string(done.bytes.view());
}

std::string gbk(const std::string& utf8) {
    return recoded("CP936", utf8);
}

const std::string simplified =
    "我们的网站提供最新的产品信息和技术支持，欢迎访问。如有问题请联系客服中心。";
const std::string traditional =
    "我們的網站提供最新的產品資訊與技術支援，歡迎光臨。如有問題請聯繫客服中心。";

TEST(GbkConversion, SpansWrittenInGbkOrKeptWhereItHasNoCode) {
    // 国门 in GBK, read as UTF-8: 国 is bytes 0-2 and 门 3-5 of the reading.
    const std::string source = gbk("a国门b");
    const std::string reading = "a\xE5\x9B\xBD\xE9\x97\xA8"
                                "b";
    const std::string smile = "\xF0\x9F\x98\x80"; // no code page 936 form
    struct Case {
        const char* why;
        std::vector<ChangedSpan> spans;
        std::string bytes;
        int32_t kept;
    } cases[] = {
        {"no span: every byte as it was", {}, source, 0},
        {"one character each", {{1, 4, "國"}, {4, 7, "門"}}, gbk("a國門b"), 0},
        {"a target GBK cannot hold keeps its source",
         {{1, 4, smile}, {4, 7, "門"}},
         gbk("a国門b"),
         1},
        {"a phrase as long as its source, character by character",
         {{1, 7, "國" + smile}},
         gbk("a國门b"),
         1},
        {"a phrase of another length, whole", {{1, 7, "國家" + smile}}, source, 2},
        {"a phrase that GBK holds", {{1, 7, "國家大門"}}, gbk("a國家大門b"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<GbkConverted> done = applySpansInGbk(source, reading, c.spans);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->bytes, c.bytes);
        EXPECT_EQ(done->kept, c.kept);
    }
    // Spans of another text, or a reading that is not the file's, give nothing.
    EXPECT_FALSE(applySpansInGbk(source, reading, {{2, 4, "國"}}).has_value());
    EXPECT_FALSE(applySpansInGbk(source, reading + "c", {}).has_value());
}

// Character by character, the conversion in GBK is the table's own mapping of GBK text.
TEST(GbkConversion, AsTheTableMapsGbkText) {
    for (const std::string& text :
         {simplified, traditional,
          std::string("干后 国门 \xE2\x80\x9C引号\xE2\x80\x9D 台湾 发现 € abc"),
          std::string("丟 乾 亂 乗 瑩 鍾 鐘 蘋")}) {
        const std::string bytes = gbk(text);
        const std::optional<GbkConverted> done = convertGbk(bytes, ConversionVariant::Char);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->bytes, toTraditional(Text(bytes)).str()) << text;
        EXPECT_EQ(done->kept, 0);
    }
    EXPECT_FALSE(convertGbk("\xFF\xFE", ConversionVariant::Char).has_value());
}

// By the chosen variant's phrases; a Traditional character that GBK has no code for (䴉, which
// 台湾正体 writes for 鹮) keeps its Simplified source, and is counted.
TEST(GbkConversion, ByTheChosenVariantKeepingWhatGbkCannotHold) {
    const std::variant<ConvertOutcome, GbkConverted> done =
        convertGbkFile(gbk("朱鹮保护区，联系我们"), ConversionVariant::Taiwan);
    ASSERT_TRUE(std::holds_alternative<GbkConverted>(done));
    EXPECT_EQ(std::get<GbkConverted>(done).bytes, gbk("朱鹮保護區，聯繫我們"));
    EXPECT_EQ(std::get<GbkConverted>(done).kept, 1);
    // Character by character the table has a GBK code for every form it writes.
    const std::variant<ConvertOutcome, GbkConverted> byChar =
        convertGbkFile(gbk("朱鹮保护区，联系我们"), ConversionVariant::Char);
    ASSERT_TRUE(std::holds_alternative<GbkConverted>(byChar));
    EXPECT_EQ(std::get<GbkConverted>(byChar).kept, 0);
}

class GbkConversionRun : public testing::Test {
protected:
    std::map<std::string, ConvertOutcome> convert(RecordingView& view) {
        runConvert(state, view);
        std::map<std::string, ConvertOutcome> outcomes;
        for (const auto& [path, outcome] : view.converted) {
            outcomes[path.substr(tree.root().size() + 1)] = outcome;
        }
        return outcomes;
    }

    StateHome home;
    TempTree tree;
    AppState state;
};

TEST_F(GbkConversionRun, OnlyGbkFilesAreRewrittenInGbk) {
    const std::string big5Page = "<html><head><title>t</title></head><body>" +
                                 recoded("BIG5", traditional) + "</body></html>";
    struct File {
        const char* name;
        std::string bytes;
        ConvertOutcome outcome;
        std::string after; // empty: as it was
    } files[] = {
        {"utf8.txt", simplified, ConvertOutcome::Rewritten,
         "我們的網站提供最新的產品信息和技術支持，歡迎訪問。如有問題請聯系客服中心。"},
        {"bom.txt",
         "\xEF\xBB\xBF"
         "国门",
         ConvertOutcome::Rewritten,
         "\xEF\xBB\xBF"
         "國門"},
        {"gbk.txt", gbk(simplified), ConvertOutcome::RewrittenInGbk,
         gbk("我們的網站提供最新的產品信息和技術支持，歡迎訪問。如有問題請聯系客服中心。")},
        {"gb2312.htm", recoded("GB2312", "<p>国门</p>\n" + simplified),
         ConvertOutcome::RewrittenInGbk,
         gbk("<p>國門</"
             "p>\n我們的網站提供最新的產品信息和技術支持，歡迎訪問。如有問題請聯系客服中心。")},
        {"gbk-traditional.txt", gbk(traditional), ConvertOutcome::NothingToConvert, ""},
        {"big5.txt", recoded("BIG5", traditional), ConvertOutcome::NotUtf8NorGbk, ""},
        {"big5.htm", big5Page, ConvertOutcome::NotUtf8NorGbk, ""},
        {"latin1.txt", "H\xE9l\xE8ne et S\xE3o \xE9l\xE8ve", ConvertOutcome::NotUtf8NorGbk, ""},
        {"cp1252.txt", "\x93Quoted\x94s \x92t", ConvertOutcome::NotUtf8NorGbk, ""},
        {"binary.txt", std::string("\x89PNG\r\n\x1a\n\x00\x01\xB9\xFA", 12),
         ConvertOutcome::HoldsZeroByte, ""},
    };
    for (const File& f : files) {
        tree.file(f.name, f.bytes);
    }
    RecordingView view;
    view.path = tree.root();
    view.tick({".txt", ".htm"});
    view.gbkConversion = true;
    view.variant = ConversionVariant::Char; // the table's forms, which the expectations spell
    const std::map<std::string, ConvertOutcome> outcomes = convert(view);
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(outcomes.at(f.name), f.outcome);
        EXPECT_EQ(tree.read(f.name), f.after.empty() ? f.bytes : f.after);
    }
    EXPECT_NE(view.status.find("其中 2 个 GBK 文件按 GBK 写回"), std::string::npos) << view.status;

    // Undone as any conversion is: every file as it was.
    RecordingView undoing;
    undoLastConversion(state, undoing);
    for (const File& f : files) {
        EXPECT_EQ(tree.read(f.name), f.bytes) << f.name;
    }

    // Without the box, as designed: a file that is not UTF-8 is left alone.
    view.gbkConversion = false;
    EXPECT_EQ(convert(view).at("gbk.txt"), ConvertOutcome::NotUtf8);
    EXPECT_EQ(tree.read("gbk.txt"), gbk(simplified));
}

} // namespace
