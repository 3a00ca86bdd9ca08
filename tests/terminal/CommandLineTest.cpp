// The command line taken apart, the language chosen, and the terminal's view of the choices.
#include "CommandLine.h"
#include "Language.h"
#include "TerminalFormView.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quarnel;

namespace {

// Runs the parser as main would, with the program's name as argv[0]. The arguments are gone when
// this returns, so the tests also rely on the CommandLine keeping its own copies of what it took
// from them.
CommandLine parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "quarnel");
    std::vector<const char*> argv;
    // The pointers are taken only after the insert above, which may move the strings and leave
    // earlier pointers dangling.
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), Language::English);
}

// The ticked boxes as their suffixes, in the table's order.
std::string tickedSuffixes(const CommandLine& line) {
    std::string out;
    for (int row = 0; row < extensionCount; ++row) {
        if (line.choices.ticked[static_cast<size_t>(row)]) {
            // The space goes before each suffix but the first. Since the rows are walked in table
            // order, --ext .htm,js comes out as ".js .htm", whatever order the user typed.
            out += std::string(out.empty() ? "" : " ") + extensionTable()[row].suffix.str();
        }
    }
    return out;
}

// One row for each command line. Among the rules the rows fix: --help wins even after a complete
// search, "--" ends the options, a lone "-" is an ordinary argument, a suffix may lack its dot but
// must match in case, and an option that belongs to another subcommand is refused rather than
// ignored. A misspelt command is reported with Subcommand::Window.
TEST(CommandLine, TakesSubcommandsOptionsAndArguments) {
    // The defaults let a row stop after the last field it cares about; the fields left out are
    // still compared, as empty or false, when no error is expected.
    struct Case {
        std::vector<std::string> args;
        Subcommand subcommand;
        std::string error; // a part of the message; empty: none
        std::string folder = "";
        std::string text = "";
        std::string ticked = "";
        bool utf8 = false;
        bool nul = false;
    } cases[] = {
        {{}, Subcommand::Window, ""},
        {{"--help"}, Subcommand::Help, ""},
        {{"-h"}, Subcommand::Help, ""},
        {{"--version"}, Subcommand::Version, ""},
        {{"search", "D", "T", "--help"}, Subcommand::Help, ""},
        {{"search", "-0", "--utf8", "--ext", ".htm,js", "D", "T"},
         Subcommand::Search,
         "",
         "D",
         "T",
         ".js .htm",
         true,
         true},
        {{"search", "D", "T", "--ext=txt,.cs"}, Subcommand::Search, "", "D", "T", ".txt .cs"},
        {{"search", "--", "-D", "-T"}, Subcommand::Search, "", "-D", "-T"},
        {{"search", "D", "-"}, Subcommand::Search, "", "D", "-"},
        {{"convert", "--ext", "all", "D"},
         Subcommand::Convert,
         "",
         "D",
         "",
         ".js .asp .htm .html .css .txt .php .cs .py"},
        {{"convert", "--variant", "char", "D"}, Subcommand::Convert, "", "D"},
        {{"undo", "-0"}, Subcommand::Undo, "", "", "", "", false, true},
        {{"trad"}, Subcommand::Trad, ""},
        {{"search", "D"}, Subcommand::Search, "needs a folder and the text to search for"},
        {{"search", "D", "T", "U"}, Subcommand::Search, "needs a folder and the text"},
        {{"convert"}, Subcommand::Convert, "needs a folder"},
        {{"undo", "D"}, Subcommand::Undo, "takes no argument"},
        {{"search", "--ext", ".foo", "D", "T"}, Subcommand::Search, "unknown extension .foo"},
        {{"search", "--ext", ".JS", "D", "T"}, Subcommand::Search, "unknown extension .JS"},
        {{"search", "D", "T", "--ext"}, Subcommand::Search, "--ext needs a value"},
        {{"search", "--bogus", "D", "T"}, Subcommand::Search, "unknown option --bogus"},
        {{"search", "-0=1", "D", "T"}, Subcommand::Search, "-0 takes no value"},
        {{"undo", "--utf8"}, Subcommand::Undo, "unknown option --utf8"},
        {{"trad", "--ext", ".txt"}, Subcommand::Trad, "unknown option --ext"},
        {{"convert", "--variant", "xx", "D"}, Subcommand::Convert, "unknown choice xx"},
        {{"search", "", "T"}, Subcommand::Search, "the folder is empty"},
        {{"search", "D", ""}, Subcommand::Search, "the text to search for is empty"},
        {{"search", "D", "\xD6\xD0"}, Subcommand::Search, "not UTF-8"},
        {{"serach", "D", "T"}, Subcommand::Window, "unknown command serach"},
        {{"-x"}, Subcommand::Window, "unknown option -x"},
        {{"search", "--auto", "--ignore-case", "--word", "D", "T"},
         Subcommand::Search,
         "",
         "D",
         "T"},
        {{"search", "--more-ext", ".ts", "D", "T"}, Subcommand::Search, "", "D", "T"},
        {{"convert", "--exclude", "node_modules", "--gbk", "D"}, Subcommand::Convert, "", "D"},
        {{"search", "--gbk", "D", "T"}, Subcommand::Search, "--gbk"},
        {{"convert", "--word", "D"}, Subcommand::Convert, "--word"},
        // Refused, not ignored, while the engine does not read it.
        {{"convert", "--dry-run", "D"}, Subcommand::Convert, "--dry-run is not available"},
        {{"convert", "--variant=tw", "D"}, Subcommand::Convert, "", "D"},
    };
    // Rows with --variant, --auto, --ignore-case, --word, --more-ext, --exclude or --gbk and no
    // error show that the option is accepted and leaves the fields compared here alone; the value
    // it sets is not looked at.
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) {
            trace += a + " ";
        }
        // Names the command line in a failure's output, as the rows have no names of their own.
        SCOPED_TRACE(trace);
        const CommandLine line = parsed(c.args);
        EXPECT_EQ(line.subcommand, c.subcommand);
        // With an error expected, only the subcommand and a part of the message are compared,
        // because the choices of a refused line are not meant to be used. The part may be as short
        // as an option's name, so the rest of the wording can change without touching the table.
        if (c.error.empty()) {
            EXPECT_EQ(line.error, "");
            EXPECT_EQ(line.choices.folder.str(), c.folder);
            EXPECT_EQ(line.choices.searchUtf8, c.text);
            EXPECT_EQ(tickedSuffixes(line), c.ticked);
            EXPECT_EQ(line.choices.utf8, c.utf8);
            EXPECT_EQ(line.nulSeparated, c.nul);
        } else {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
        }
    }
}

// A folder is a file name and may hold any bytes, so the GBK bytes D6 D0 come through unchanged.
// The same two bytes as a search text are refused as not UTF-8 in the table above.
TEST(CommandLine, OneArgumentIsTheWindowsFolder) {
    const CommandLine line = parsed({"/srv/\xD6\xD0 site"});
    EXPECT_EQ(line.subcommand, Subcommand::Window);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.windowFolder, "/srv/\xD6\xD0 site");
}

// The first of the three variables that is set and not empty decides alone: LC_ALL, then
// LC_MESSAGES, then LANG. The rows starting with "en" give English and the rest Chinese, so de_DE
// in LC_ALL gives Chinese although LANG asks for English.
TEST(CommandLine, SpeaksTheUsersLanguage) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language language;
    } cases[] = {
        {nullptr, nullptr, nullptr, Language::Chinese},
        {nullptr, nullptr, "zh_CN.UTF-8", Language::Chinese},
        {nullptr, nullptr, "en_US.UTF-8", Language::English},
        {nullptr, nullptr, "C.UTF-8", Language::Chinese},
        {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", Language::English},
        {"zh_TW.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", Language::Chinese},
        {"", "", "en", Language::English}, // empty is not set
        {"de_DE.UTF-8", nullptr, "en_US.UTF-8", Language::Chinese},
    };
    for (const Case& c : cases) {
        // A null pointer must not reach std::string, so a variable that is not set shows as "-",
        // which also tells it apart from an empty one.
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " +
                     (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
        EXPECT_EQ(languageOf(c.lcAll, c.lcMessages, c.lang), c.language);
    }
    // Every message has its English: a parse error in English holds no Chinese.
    const CommandLine line = parsed({"search", "--ext", ".foo", "D", "T"});
    // E7 is the UTF-8 lead byte of U+7000 to U+7FFF, a stretch of Chinese characters, and stands
    // in for the rest here.
    EXPECT_EQ(line.error.find("\xE7"), std::string::npos);
}

// What the handlers read from a terminal's view is what the command line said, in the forms
// the window gives it.
TEST(TerminalView, GivesTheChoicesAsTheWindowWould) {
    AppState state;
    TerminalOutput output('\n', false);
    TerminalChoices choices;
    choices.folder = Text("/srv/site");
    choices.searchUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文
    // Row 2 is .htm, the third suffix in the table; row 0 stays unticked for contrast.
    choices.ticked[2] = true;
    choices.autoEncoding = true;
    choices.moreSuffixes = {Text(".ts")};
    choices.excludedFolders = {Text("node_modules"), Text(".git")};
    choices.dryRun = true;
    TerminalFormView view(state, choices, output, Language::Chinese);
    EXPECT_EQ(view.pathText().str(), "/srv/site");
    // The search text has two forms: the GBK bytes of 中文 (D6 D0 CE C4) here, and the UTF-8 bytes
    // as they were given in the next check.
    EXPECT_EQ(view.searchText().str(), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(view.searchTextUtf8(), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_FALSE(view.extensionChecked(0));
    EXPECT_TRUE(view.extensionChecked(2));
    EXPECT_FALSE(view.utf8Checked());
    EXPECT_TRUE(view.autoEncodingChecked());
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run on an
    // empty one.
    ASSERT_EQ(view.moreSuffixes().size(), 1u);
    EXPECT_EQ(view.moreSuffixes()[0].str(), ".ts");
    ASSERT_EQ(view.excludedFolderNames().size(), 2u);
    EXPECT_EQ(view.excludedFolderNames()[1].str(), ".git");
    EXPECT_TRUE(view.dryRunChecked());
    // No desktop behind it: nothing selected, no clipboard, no chooser, no pane.
    EXPECT_TRUE(view.selectedPath().empty());
    // An absent value, not an empty text: there is no clipboard to read.
    EXPECT_FALSE(view.clipboardTextUtf8());
    EXPECT_TRUE(view.chooseFolder(Text("t"), Text("/")).empty());
    EXPECT_EQ(view.newCodeViewText(), nullptr);

    // A search text with a character code page 936 lacks has no GBK form, as in the window.
    choices.searchUtf8 = "\xED\x95\x9C"; // 한
    // A new view is built after the text has changed, so the check does not depend on whether a
    // view copies the choices or refers to them.
    TerminalFormView korean(state, choices, output, Language::Chinese);
    // The GBK form is empty while the UTF-8 form is still there, which lets a caller tell a text
    // that cannot be written in GBK from no text at all.
    EXPECT_TRUE(korean.searchText().empty());
    EXPECT_EQ(korean.searchTextUtf8(), "\xED\x95\x9C");
}

} // namespace
