// The five conversion choices: what each makes of the phrases that decide a character, that the
// table's choice gives today's bytes and the default the table's wherever no phrase decides, that
// the regional choices give what OpenCC itself gives, that bytes which are no characters pass,
// and that a failing library gives no text at all.
#include "TraditionalConversion.h"
#include "ContentCorpus.h"
#include "TempTree.h"
#include "TraditionalUtf8.h"
#include "Utf8.h"

#include <gtest/gtest.h>
#include <opencc/SimpleConverter.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quarnel;

namespace {

using V = ConversionVariant;

// The UTF-8 text of the generated corpus's files, as the conversion would take it, and prose of
// everyday words, many of them with characters that only a phrase decides, in markup. (游标,
// which we correct, is left out: the regional choices are held to OpenCC's own output.)
std::vector<std::string> corpusTexts() {
    static const char* words[] = {
        "我们",   "联系", "头发",   "皇后", "后来", "干部",     "干燥",   "若干", "里面",
        "公里",   "复杂", "恢复",   "面条", "面对", "软件",     "内存",   "文件", "系统",
        "设置",   "发布", "分布",   "打开", "保存", "窗口",     "选择",   "显示", "当前",
        "没有",   "可以", "已经",   "用户", "数据", "时间",     "服务器", "下载", "发现",
        "出现",   "准备", "只能",   "几个", "制作", "注意",     "签名",   "台风", "里程碑",
        "复选框", "合并", "单元格", "日历", "辛丑", "天干",     "北斗",   "的",   "了",
        "在",     "是",   "和",     "不",   "U盘",  "SQL注入",  "，",     "。",   "“",
        "”",      "‘",    "’",      " ",    "<p>",  "</p>\r\n", "a",      "1",    "—",
        "😀"};
    std::mt19937 random(53);
    std::vector<std::string> texts;
    for (int k = 0; k < 200; ++k) {
        std::string prose;
        for (size_t n = 1 + random() % 80; n > 0; --n) {
            prose += words[random() % std::size(words)];
        }
        texts.push_back(prose);
    }
    for (const CorpusFile& f : contentCorpus(51, 300)) {
        const std::optional<std::string_view> text = utf8FileText(f.bytes);
        if (text) {
            texts.emplace_back(*text);
        }
    }
    return texts;
}

std::string convert(std::string_view text, V variant) {
    return convertTraditional(text, variant).value_or("<failed>");
}

TEST(TraditionalConversion, PhrasesByChoice) {
    struct Row {
        const char* text;
        const char* byChar;
        const char* trad;
        const char* taiwan;
        const char* hongKong;
        const char* taiwanPhrases;
    } rows[] = {
        {"头发", "頭發", "頭髮", "頭髮", "頭髮", "頭髮"},
        {"发生", "發生", "發生", "發生", "發生", "發生"},
        {"皇后", "皇後", "皇后", "皇后", "皇后", "皇后"},
        {"后来", "後來", "後來", "後來", "後來", "後來"},
        {"干部", "乾部", "幹部", "幹部", "幹部", "幹部"},
        {"干燥", "乾燥", "乾燥", "乾燥", "乾燥", "乾燥"},
        {"若干", "若乾", "若干", "若干", "若干", "若干"},
        {"里面", "裡面", "裡面", "裡面", "裏面", "裡面"},
        {"公里", "公裡", "公里", "公里", "公里", "公里"},
        {"复杂", "復雜", "複雜", "複雜", "複雜", "複雜"},
        {"恢复", "恢復", "恢復", "恢復", "恢復", "恢復"},
        {"联系我们", "聯系我們", "聯繫我們", "聯繫我們", "聯繫我們", "聯絡我們"},
        {"面条", "面條", "麵條", "麵條", "麪條", "麵條"},
        {"面对", "面對", "面對", "面對", "面對", "面對"},
        {"台风", "臺風", "颱風", "颱風", "颱風", "颱風"},
        {"软件和内存", "軟件和內存", "軟件和內存", "軟件和內存", "軟件和內存", "軟體和記憶體"},
        {"U盘", "U盤", "U盤", "U盤", "U盤", "隨身碟"},
        // Our correction of the library's 遊標.
        {"移动游标", "移動游標", "移動游標", "移動游標", "移動游標", "移動游標"},
        // The table's marks, or the regions' own.
        {"“头发”‘后’", "『頭發』「後」", "『頭髮』「後」", "「頭髮」『後』", "「頭髮」『後』",
         "「頭髮」『後』"},
        {"<p class=\"x\">头发</p>\r\n", "<p class=\"x\">頭發</p>\r\n",
         "<p class=\"x\">頭髮</p>\r\n", "<p class=\"x\">頭髮</p>\r\n",
         "<p class=\"x\">頭髮</p>\r\n", "<p class=\"x\">頭髮</p>\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(convert(row.text, V::Char), row.byChar);
        EXPECT_EQ(convert(row.text, V::Trad), row.trad);
        EXPECT_EQ(convert(row.text, V::Taiwan), row.taiwan);
        EXPECT_EQ(convert(row.text, V::HongKong), row.hongKong);
        EXPECT_EQ(convert(row.text, V::TaiwanPhrases), row.taiwanPhrases);
    }
}

TEST(TraditionalConversion, BytesThatAreNoCharactersPassUnchanged) {
    struct Row {
        const char* why;
        std::string text;
        std::string trad; // and 逐字: nothing here has a phrase
        std::string regional;
    } rows[] = {
        {"empty", "", "", ""},
        {"no Chinese at all", "int main() { return 0; }\n", "int main() { return 0; }\n",
         "int main() { return 0; }\n"},
        {"zero bytes", std::string("国\0国\0", 8), std::string("國\0國\0", 8),
         std::string("國\0國\0", 8)},
        {"bytes that are not UTF-8", "国\xFF\xC0\x80国", "國\xFF\xC0\x80國", "國\xFF\xC0\x80國"},
        {"a character cut off at the end", "国\xE5\x9B", "國\xE5\x9B", "國\xE5\x9B"},
        {"a lone lead byte between two", "国\xE5国", "國\xE5國", "國\xE5國"},
        {"a byte-order mark", "\xEF\xBB\xBF国", "\xEF\xBB\xBF國", "\xEF\xBB\xBF國"},
        {"CRLF line ends", "国\r\n门\r\n", "國\r\n門\r\n", "國\r\n門\r\n"},
        {"emoji, Korean, ©", "国😀한©", "國😀한©", "國😀한©"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(convert(row.text, V::Char), row.trad);
        EXPECT_EQ(convert(row.text, V::Trad), row.trad);
        for (V v : {V::Taiwan, V::HongKong, V::TaiwanPhrases}) {
            EXPECT_EQ(convert(row.text, v), row.regional) << variantName(v);
        }
    }
}

TEST(TraditionalConversion, CharIsTheTableByteForByte) {
    for (const CorpusFile& f : contentCorpus(52, 300)) {
        SCOPED_TRACE(f.name);
        // Any bytes at all, not only the files a conversion would take.
        const std::string table = toTraditionalUtf8(f.bytes);
        EXPECT_EQ(convert(f.bytes, V::Char), table);
        const std::optional<ConvertedText> withSpans =
            convertTraditionalWithSpans(f.bytes, V::Char);
        ASSERT_TRUE(withSpans);
        EXPECT_EQ(withSpans->text, table);
    }
}

// Spans in order, apart, and every byte between them copied.
void expectSpansCover(std::string_view source, const ConvertedText& made) {
    size_t from = 0;
    size_t to = 0;
    for (const ConvertedSpan& s : made.spans) {
        ASSERT_LE(from, s.sourceStart);
        ASSERT_EQ(source.substr(from, s.sourceStart - from),
                  std::string_view(made.text).substr(to, s.targetStart - to));
        from = s.sourceEnd;
        to = s.targetEnd;
    }
    EXPECT_EQ(source.substr(from), std::string_view(made.text).substr(to));
}

TEST(TraditionalConversion, TradIsTheTableWhereNoPhraseDecides) {
    for (const std::string& text : corpusTexts()) {
        const std::optional<ConvertedText> trad = convertTraditionalWithSpans(text, V::Trad);
        ASSERT_TRUE(trad);
        expectSpansCover(text, *trad);
        // Put the table's form back wherever a phrase decided: that is the table's text.
        std::string undecided;
        size_t from = 0;
        for (const ConvertedSpan& s : trad->spans) {
            undecided += trad->text.substr(from, s.targetStart - from);
            const std::string_view target =
                std::string_view(trad->text).substr(s.targetStart, s.targetEnd - s.targetStart);
            undecided += s.byPhrase ? toTraditionalUtf8(std::string_view(text).substr(
                                          s.sourceStart, s.sourceEnd - s.sourceStart))
                                    : std::string(target);
            from = s.targetEnd;
        }
        undecided += trad->text.substr(from);
        EXPECT_EQ(undecided, toTraditionalUtf8(text));
    }
}

// OpenCC's own conversion, with the marks the regional choices write.
std::string opencc(const opencc::SimpleConverter& converter, const std::string& text) {
    std::string made = converter.Convert(text);
    for (auto [from, to] : {std::pair{"“", "「"}, {"”", "」"}, {"‘", "『"}, {"’", "』"}}) {
        for (size_t at = made.find(from); at != std::string::npos; at = made.find(from, at)) {
            made.replace(at, std::string_view(from).size(), to);
        }
    }
    return made;
}

TEST(TraditionalConversion, RegionalChoicesGiveWhatOpenccGives) {
    std::vector<std::string> texts = corpusTexts();
    texts.push_back("头发皇后干部联系复杂面条里面公里软件内存U盘和SQL注入，“发布”后来的台风");
    for (auto [variant, config] : {std::pair{V::Taiwan, "s2tw.json"},
                                   {V::HongKong, "s2hk.json"},
                                   {V::TaiwanPhrases, "s2twp.json"}}) {
        const opencc::SimpleConverter converter(config);
        for (const std::string& text : texts) {
            // Only valid text without zero bytes goes to the library: corpusTexts holds no other.
            EXPECT_EQ(convert(text, variant), opencc(converter, text)) << config << ": " << text;
            const std::optional<ConvertedText> made = convertTraditionalWithSpans(text, variant);
            ASSERT_TRUE(made);
            EXPECT_EQ(made->text, convert(text, variant));
            expectSpansCover(text, *made);
        }
    }
}

TEST(TraditionalConversion, SpansSayWhatChangedAndWhatAPhraseDecided) {
    struct Row {
        const char* text;
        V variant;
        std::vector<ConvertedSpan> spans;
    } rows[] = {
        // 头 changes on its own; 发 takes 髮 from its phrase.
        {"头发", V::Trad, {{0, 3, 0, 3, false}, {3, 6, 3, 6, true}}},
        {"头发", V::Char, {{0, 3, 0, 3, false}, {3, 6, 3, 6, false}}},
        // The phrase keeps 里, which the table would change.
        {"公里", V::Trad, {{3, 6, 3, 6, true}}},
        {"a国", V::Taiwan, {{1, 4, 1, 4, false}}},
        {"“", V::Taiwan, {{0, 3, 0, 3, false}}},
        // A phrase that maps to another length is one span.
        {"内存", V::TaiwanPhrases, {{0, 6, 0, 9, true}}},
        {"abc", V::Trad, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<ConvertedText> made =
            convertTraditionalWithSpans(row.text, row.variant);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->spans, row.spans);
    }
}

bool isHan(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

TEST(TraditionalConversion, OnlyHanCharactersAndQuotationMarksChange) {
    std::vector<std::string> texts = corpusTexts();
    texts.push_back("\xEF\xBB\xBF<a href='x'>头发</a>\r\n😀“联系”—©·");
    for (V variant : conversionVariants) {
        for (const std::string& text : texts) {
            const std::optional<ConvertedText> made = convertTraditionalWithSpans(text, variant);
            ASSERT_TRUE(made);
            for (const ConvertedSpan& s : made->spans) {
                const std::string_view from =
                    std::string_view(text).substr(s.sourceStart, s.sourceEnd - s.sourceStart);
                // 台湾用语's wording may take in the letters of its phrase (U盘 to 隨身碟).
                bool han = variant == V::TaiwanPhrases && s.byPhrase;
                for (size_t at = 0; at < from.size() && !han;) {
                    const Utf8Char ch = utf8CharAt(from, at);
                    han = isHan(ch.c) || (ch.c >= U'\u2018' && ch.c <= U'\u201D');
                    at = ch.next;
                }
                EXPECT_TRUE(han) << variantName(variant) << ": " << from;
            }
        }
    }
}

TEST(TraditionalConversion, ThreadsShareOneConverter) {
    const std::vector<std::string> texts = corpusTexts();
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
        expected.push_back(convert(text, V::Trad) + convert(text, V::TaiwanPhrases));
    }
    std::vector<int> wrong(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < texts.size(); ++k) {
                wrong[t] +=
                    convert(texts[k], V::Trad) + convert(texts[k], V::TaiwanPhrases) != expected[k];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(8));
}

TEST(TraditionalConversion, NamesAndLabels) {
    const char* names[] = {"trad", "char", "tw", "hk", "twp"};
    const char* labels[] = {"繁体", "逐字", "台湾正体", "香港繁体", "台湾用语"};
    for (size_t k = 0; k < conversionVariants.size(); ++k) {
        EXPECT_EQ(variantName(conversionVariants[k]), names[k]);
        EXPECT_EQ(variantNamed(names[k]), conversionVariants[k]);
        EXPECT_EQ(variantLabel(conversionVariants[k]), labels[k]);
        EXPECT_EQ(variantChangesLength(conversionVariants[k]), k == 4);
    }
    EXPECT_EQ(defaultConversionVariant, V::Trad);
    EXPECT_EQ(variantNamed("TRAD"), std::nullopt);
    EXPECT_EQ(variantNamed(""), std::nullopt);
}

// The library's data as a test writes it, in place of the library's own, for as long as it lives.
class OwnData {
public:
    OwnData() { useConversionData(tree.root()); }
    ~OwnData() { useConversionData(""); }
    TempTree tree;
};

// A configuration of the shape the library's own take, over text dictionaries of our own.
void writeConfig(TempTree& tree, const std::string& name, const std::string& characters) {
    tree.file("phrases.txt", "头发\t頭髮\n");
    tree.file("characters.txt", characters);
    tree.file("variants.txt", "裏\t裡\n");
    tree.file(name, R"({"name": "test", "segmentation": {"type": "mmseg", "dict":
        {"type": "text", "file": "phrases.txt"}}, "conversion_chain": [{"dict": {"type": "group",
        "dicts": [{"type": "text", "file": "phrases.txt"}, {"type": "text",
        "file": "characters.txt"}]}}, {"dict": {"type": "text", "file": "variants.txt"}}]})");
}

TEST(TraditionalConversion, AMissingLibraryGivesNoText) {
    OwnData data;
    for (V v : {V::Trad, V::Taiwan, V::HongKong, V::TaiwanPhrases}) {
        SCOPED_TRACE(variantName(v));
        EXPECT_FALSE(prepareConversion(v));
        EXPECT_FALSE(convertTraditional("头发", v));
        EXPECT_FALSE(convertTraditionalWithSpans("头发", v));
        EXPECT_NE(conversionProblem(v), "");
        // Text the library would not be asked about converts all the same.
        EXPECT_EQ(convertTraditional("abc\r\n", v), "abc\r\n");
    }
    EXPECT_TRUE(prepareConversion(V::Char));
    EXPECT_EQ(convertTraditional("头发", V::Char), "頭發");
}

TEST(TraditionalConversion, AnUnsoundDictionaryGivesNoText) {
    {
        OwnData data;
        writeConfig(data.tree, "s2tw.json", "头\t頭\n发\t發 髮\n里\t裏\n");
        // Sound data of our own works, through the same steps.
        EXPECT_EQ(convertTraditional("头发里", V::Taiwan), "頭髮裡");
    }
    for (const char* characters : {"发\t\xFF\xFE\n", "发\t\n", "发\tok\xE5\n"}) {
        OwnData data;
        writeConfig(data.tree, "s2tw.json", characters);
        EXPECT_FALSE(convertTraditional("你发", V::Taiwan)) << characters;
    }
}

} // namespace
