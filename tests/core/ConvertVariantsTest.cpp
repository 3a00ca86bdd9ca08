// The conversion choice in the batch conversion and the clipboard tool: each choice's bytes on
// disk and outcomes for the files that matter (zero bytes, not UTF-8, a cut character, a
// byte-order mark, CRLF, no Chinese), the choice named in the summary, and a failing phrase
// library, which writes no file and leaves the clipboard tool's boxes as they were.
#include "AppState.h"
#include "Handlers.h"
#include "RecordingView.h"
#include "TempTree.h"
#include "TraditionalConversion.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace quarnel;

namespace {

using V = ConversionVariant;

// Drives the batch conversion and the clipboard tool through a recording view, then compares what
// they leave on disk, in the boxes and in the status line. Batch tests write files into the
// temporary tree, run a conversion and read the files back; clipboard tests only set the view's
// text. Both take the choice from view.variant, so it must be set before a run. A successful
// conversion overwrites its input, so the Simplified text is written again before it is converted
// once more. GoogleTest builds a new fixture for each test, so no tree, state or view carries
// over.
class ConvertVariants : public testing::Test {
protected:
    // Outcomes are keyed by path below the root; the extra 1 in substr drops the slash after it.
    // The list is cleared first so that the map holds this run's entries alone.
    std::map<std::string, ConvertOutcome> convert(V variant) {
        view.path = tree.root();
        view.tick({".txt"});
        view.variant = variant;
        view.converted.clear();
        runConvert(state, view);
        std::map<std::string, ConvertOutcome> outcomes;
        for (const auto& [path, outcome] : view.converted) {
            outcomes[path.substr(tree.root().size() + 1)] = outcome;
        }
        return outcomes;
    }

    TempTree tree;
    AppState state;
    RecordingView view;
};

// The library's data read from an empty folder, for as long as it lives: every call fails.
struct MissingLibrary {
    // The member folder exists before this body runs and is removed only after the destructor's
    // body, so the library is never left pointing at a deleted folder.
    MissingLibrary() { useConversionData(empty.root()); }
    ~MissingLibrary() { useConversionData(""); }
    TempTree empty;
};

TEST_F(ConvertVariants, EachChoiceOnDisk) {
    // The length is given because a plain C string would end at the zero byte: two characters of
    // three bytes each, plus the zero, make 7.
    const std::string zero = std::string("头发\0", 7);
    // The rows that must stay as they are repeat their input in both columns. cut.txt ends in E5
    // 8F, the first two bytes of a three-byte character, and that alone makes the whole file
    // NotUtf8, so even its intact 头发 stays Simplified.
    struct Case {
        const char* name;
        std::string before;
        std::string trad; // what 繁体 writes
        std::string taiwanPhrases;
    } cases[] = {
        {"phrase.txt", "头发和内存", "頭髮和內存", "頭髮和記憶體"},
        {"bom.txt", "\xEF\xBB\xBF头发\r\n", "\xEF\xBB\xBF頭髮\r\n", "\xEF\xBB\xBF頭髮\r\n"},
        {"crlf.txt", "联系\r\n“我们”\r\n", "聯繫\r\n『我們』\r\n", "聯絡\r\n「我們」\r\n"},
        {"ascii.txt", "var a = 1;\n", "var a = 1;\n", "var a = 1;\n"},
        {"zero.txt", zero, zero, zero},
        {"gbk.txt", "\xCD\xB7\xB7\xA2", "\xCD\xB7\xB7\xA2", "\xCD\xB7\xB7\xA2"},
        {"cut.txt", "头发\xE5\x8F", "头发\xE5\x8F", "头发\xE5\x8F"},
    };
    const std::map<std::string, ConvertOutcome> expected = {
        {"phrase.txt", ConvertOutcome::Rewritten},
        {"bom.txt", ConvertOutcome::Rewritten},
        {"crlf.txt", ConvertOutcome::Rewritten},
        {"ascii.txt", ConvertOutcome::NothingToConvert},
        {"zero.txt", ConvertOutcome::HoldsZeroByte},
        {"gbk.txt", ConvertOutcome::NotUtf8},
        {"cut.txt", ConvertOutcome::NotUtf8},
    };
    // Each choice is paired with the column that holds its expected bytes, read below as c.*pick.
    // The files are written anew for each choice, or the second would start from the first one's
    // output.
    for (auto [variant, pick] :
         {std::pair{V::Trad, &Case::trad}, {V::TaiwanPhrases, &Case::taiwanPhrases}}) {
        SCOPED_TRACE(variantName(variant));
        for (const Case& c : cases) {
            tree.file(c.name, c.before);
        }
        EXPECT_EQ(convert(variant), expected);
        for (const Case& c : cases) {
            EXPECT_EQ(tree.read(c.name), c.*pick) << c.name;
        }
    }
}

TEST_F(ConvertVariants, TheDefaultWritesWhatTheEngineGives) {
    const std::string text = "他的头发很长，皇后的干部联系了复杂的面条厂。\n";
    tree.file("a.txt", text);
    EXPECT_EQ(view.variant, defaultConversionVariant);
    view.path = tree.root();
    view.tick({".txt"});
    runConvert(state, view);
    EXPECT_EQ(tree.read("a.txt"), convertTraditional(text, V::Trad));
    // Guards the check above: 头发 gives 頭髮 by phrase but 頭發 character by character, so a default
    // that had slipped to 逐字 could not pass.
    EXPECT_NE(tree.read("a.txt"), convertTraditional(text, V::Char));
}

TEST_F(ConvertVariants, TheSummaryNamesTheChoice) {
    for (V variant : conversionVariants) {
        tree.file("a.txt", "头发");
        convert(variant);
        EXPECT_NE(view.status.find("；转换方式：" + std::string(variantLabel(variant))),
                  std::string::npos)
            << view.status;
    }
}

TEST_F(ConvertVariants, AFailingLibraryWritesNoFile) {
    tree.file("chinese.txt", "头发");
    tree.file("ascii.txt", "abc\n");
    {
        MissingLibrary missing;
        const std::map<std::string, ConvertOutcome> outcomes = convert(V::Trad);
        EXPECT_EQ(outcomes.at("chinese.txt"), ConvertOutcome::ConversionFailed);
        EXPECT_EQ(outcomes.at("ascii.txt"), ConvertOutcome::NothingToConvert);
        EXPECT_EQ(tree.read("chinese.txt"), "头发");
        EXPECT_NE(view.status.find("转换库出错 1 个"), std::string::npos) << view.status;
        EXPECT_NE(outcomeInfo(ConvertOutcome::ConversionFailed).reason.find("未改动"),
                  std::string::npos);
        // 逐字 needs no library.
        EXPECT_EQ(convert(V::Char).at("chinese.txt"), ConvertOutcome::Rewritten);
        EXPECT_EQ(tree.read("chinese.txt"), "頭發");
    }
    // The library back, the same file converts.
    tree.file("chinese.txt", "头发");
    // The file had to be written again, since 逐字 had already turned it into 頭發, which no longer
    // shows whether the phrase 头发 is recognised.
    EXPECT_EQ(convert(V::Trad).at("chinese.txt"), ConvertOutcome::Rewritten);
    EXPECT_EQ(tree.read("chinese.txt"), "頭髮");
}

TEST_F(ConvertVariants, TheClipboardToolByEachChoice) {
    // One input separates the choices by three marks: the quotes (『』 or 「」), 髮 against 發, and 裡
    // against 裏. 台湾正体 and its phrase variant agree here, as no word in the text differs between
    // them. A choice added without a row makes at() throw.
    const std::map<V, std::string> expected = {
        {V::Trad, "『頭髮』在裡面"},          {V::Char, "『頭發』在裡面"},
        {V::Taiwan, "「頭髮」在裡面"},        {V::HongKong, "「頭髮」在裏面"},
        {V::TaiwanPhrases, "「頭髮」在裡面"},
    };
    for (V variant : conversionVariants) {
        SCOPED_TRACE(variantName(variant));
        view.variant = variant;
        view.paste = "“头发”在里面";
        directConvert(state, view);
        EXPECT_EQ(view.convertedBox, expected.at(variant));
        EXPECT_EQ(view.clipboard, expected.at(variant));
        EXPECT_EQ(view.paste, "“头发”在里面");
    }
}

TEST_F(ConvertVariants, AFailingLibraryKeepsTheClipboardToolAsItWas) {
    MissingLibrary missing;
    view.variant = V::Trad;
    view.paste = "头发";
    // Filled with text beforehand, because boxes that started empty could not show whether a
    // failure had cleared them.
    view.convertedBox = "earlier";
    view.clipboard = "on the clipboard";
    directConvert(state, view);
    EXPECT_EQ(view.convertedBox, "earlier");
    EXPECT_EQ(view.clipboard, "on the clipboard");
    EXPECT_NE(view.status.find("转换失败"), std::string::npos);
    // Text the library is not asked about still converts, and 逐字 always does.
    view.paste = "abc";
    directConvert(state, view);
    EXPECT_EQ(view.clipboard, "abc");
    view.variant = V::Char;
    view.paste = "头发";
    directConvert(state, view);
    EXPECT_EQ(view.clipboard, "頭發");
}

} // namespace
