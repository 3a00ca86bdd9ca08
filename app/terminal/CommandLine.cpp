/*
 * Turns the program's arguments into a CommandLine and writes the help text, both led by constant
 * tables of options, conversion choices and subcommands. parseCommandLine picks a subcommand from
 * the first argument, then parseSubcommand walks the rest, handing options with a value to
 * takeValue and plain ones to takeFlag. A problem travels back up as a message in the user's
 * language, an empty string meaning success, and ends in CommandLine::error. Choices stored before
 * the problem was met stay in the result, so a caller has to look at error before using them.
 */
#include "CommandLine.h"

#include "Utf8.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace quarnel {

namespace {

// One bit for each subcommand that takes options, so that a row of optionRules can name several
// with | and parseSubcommand can test for its own with one &. A further subcommand needs the next
// free power of two.
constexpr unsigned inSearch = 1;
constexpr unsigned inConvert = 2;
constexpr unsigned inUndo = 4;
constexpr unsigned inTrad = 8;

enum class OptionName {
    Nul,
    Utf8,
    Auto,
    IgnoreCase,
    Word,
    Ext,
    MoreExt,
    Exclude,
    Variant,
    Gbk,
    DryRun,
    Help
};

// One accepted spelling. takesValue decides whether parseSubcommand looks for a value and calls
// takeValue, or calls takeFlag.
struct OptionRule {
    std::string_view spelling;
    OptionName name;
    bool takesValue;
    unsigned subcommands;
    // Whether the engine of this build reads it. One that it does not is refused, not ignored:
    // an ignored --dry-run would write, an ignored --exclude would convert what the user meant
    // to leave alone.
    bool engineReads;
};

// Two spellings may share a name, as --help and -h do. A new row also needs a case in takeValue or
// takeFlag, because both pass over names they do not handle without a word.
constexpr std::array<OptionRule, 13> optionRules = {{
    {"-0", OptionName::Nul, false, inSearch | inConvert | inUndo, true},
    {"--utf8", OptionName::Utf8, false, inSearch, true},
    {"--auto", OptionName::Auto, false, inSearch, true},
    {"--ignore-case", OptionName::IgnoreCase, false, inSearch, true},
    {"--word", OptionName::Word, false, inSearch, true},
    {"--ext", OptionName::Ext, true, inSearch | inConvert, true},
    {"--more-ext", OptionName::MoreExt, true, inSearch | inConvert, true},
    {"--exclude", OptionName::Exclude, true, inSearch | inConvert, true},
    {"--variant", OptionName::Variant, true, inConvert | inTrad, true},
    {"--gbk", OptionName::Gbk, false, inConvert, true},
    {"--dry-run", OptionName::DryRun, false, inConvert, false},
    {"--help", OptionName::Help, false, inSearch | inConvert | inUndo | inTrad, true},
    {"-h", OptionName::Help, false, inSearch | inConvert | inUndo | inTrad, true},
}};

// The conversion choices by name, and whether the engine of this build has each. Without
// --variant a conversion takes the window's default.
struct VariantRule {
    std::string_view name;
    bool engineHas;
};
// usageText lists the names from this table, but the message for an unknown choice in takeValue
// spells them out by hand, so a new row has to be added there too.
constexpr std::array<VariantRule, 5> variantRules = {{
    {"char", true},
    {"trad", true},
    {"tw", true},
    {"hk", true},
    {"twp", true},
}};

// The count in arguments is exact, and parseSubcommand also uses it as an index into its three
// messages, so it has to stay within 0 to 2.
struct SubcommandRule {
    std::string_view name;
    Subcommand subcommand;
    unsigned bit;
    size_t arguments; // DIR TEXT, DIR, or none
};
constexpr std::array<SubcommandRule, 4> subcommandRules = {{
    {"search", Subcommand::Search, inSearch, 2},
    {"convert", Subcommand::Convert, inConvert, 1},
    {"undo", Subcommand::Undo, inUndo, 0},
    {"trad", Subcommand::Trad, inTrad, 0},
}};

// Parts may be views of temporaries, such as the string from knownSuffixes: these live until the
// whole calling expression ends, and the result holds its own copy.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        out += part;
    }
    return out;
}

// Empty items are dropped and blanks are kept: ".htm,,.txt," gives ".htm" and ".txt", and an empty
// list gives no items.
std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> items;
    for (size_t start = 0; start <= list.size();) {
        // Without a further comma, min turns npos into the list's size, so the last item runs to
        // the end and start then passes the size, which ends the loop. For "a,b" the cuts are at 1
        // and 3, and start goes 0, 2, 4.
        const size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) {
            items.emplace_back(list.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return items;
}

// Lets a user leave out the leading dot: "htm" and ".htm" both give ".htm".
std::string withDot(std::string suffix) {
    return suffix.starts_with('.') ? suffix : "." + suffix;
}

// Read from extensionTable at each call, so that the error message and the help text follow the
// table.
std::string knownSuffixes() {
    std::string known;
    for (const ExtensionRow& row : extensionTable()) {
        known += known.empty() ? "" : " ";
        known += row.suffix.view();
    }
    return known;
}

// Takes one option's value into the choices; gives what is wrong with it, or nothing.
std::string takeValue(CommandLine& line, OptionName name, std::string_view value,
                      Language language) {
    TerminalChoices& choices = line.choices;
    switch (name) {
    case OptionName::Ext:
        for (const std::string& item : splitList(value)) {
            // Compared before the dot is added, otherwise it would be looked up as the suffix
            // ".all". Items after it are still checked, so "all,xyz" is refused if the table has
            // no ".xyz".
            if (item == "all") {
                choices.ticked.fill(true);
                continue;
            }
            const std::string suffix = withDot(item);
            const auto& table = extensionTable();
            const auto row = std::find_if(table.begin(), table.end(), [&](const ExtensionRow& r) {
                return r.suffix.view() == suffix;
            });
            if (row == table.end()) {
                return joined(
                    {Words{"--ext：不认识的扩展名 ", "--ext: unknown extension "}.in(language),
                     item, Words{"（可用的有 ", " (known: "}.in(language), knownSuffixes(),
                     Words{"，其他的用 --more-ext）", "; give others with --more-ext)"}.in(
                         language)});
            }
            // ticked runs parallel to extensionTable: the row's distance from the start is its
            // index, so the third row sets ticked[2]. Entries are only ever set to true here, so
            // repeated --ext options add up.
            choices.ticked[static_cast<size_t>(row - table.begin())] = true;
        }
        return {};
    case OptionName::MoreExt:
        // Not looked up in extensionTable, as this option is for suffixes the table lacks.
        // Duplicates are kept.
        for (const std::string& item : splitList(value)) {
            choices.moreSuffixes.emplace_back(withDot(item));
        }
        return {};
    case OptionName::Exclude:
        for (const std::string& item : splitList(value)) {
            // A single folder name cannot hold a slash, so a path would never match: "build" is
            // taken, while "src/build" and "build/" are refused.
            if (item.find('/') != std::string::npos) {
                return joined({Words{"--exclude 只接受文件夹的名字，不接受路径：",
                                     "--exclude takes folder names, not paths: "}
                                   .in(language),
                               item});
            }
            choices.excludedFolders.emplace_back(item);
        }
        return {};
    case OptionName::Variant: {
        const auto rule = std::find_if(variantRules.begin(), variantRules.end(),
                                       [&](const VariantRule& r) { return r.name == value; });
        if (rule == variantRules.end()) {
            return joined(
                {Words{"--variant：不认识的转换方式 ", "--variant: unknown choice "}.in(language),
                 value,
                 Words{"（可用的有 char trad tw hk twp）", " (known: char trad tw hk twp)"}.in(
                     language)});
        }
        if (!rule->engineHas) {
            return joined(
                {"--variant ", value,
                 Words{" 在这个版本中还不能用", " is not available in this version"}.in(language)});
        }
        // Reached only with a name from variantRules. A repeated --variant replaces the earlier
        // choice, unlike the list options, which add up.
        choices.variant = value;
        return {};
    }
    default:
        return {};
    }
}

// Setting a flag twice changes nothing, so repeated options need no check.
void takeFlag(CommandLine& line, OptionName name) {
    switch (name) {
    case OptionName::Nul:
        line.nulSeparated = true;
        break;
    case OptionName::Utf8:
        line.choices.utf8 = true;
        break;
    case OptionName::Auto:
        line.choices.autoEncoding = true;
        break;
    case OptionName::IgnoreCase:
        line.choices.ignoreCase = true;
        break;
    case OptionName::Word:
        line.choices.wholeWord = true;
        break;
    case OptionName::Gbk:
        line.choices.gbk = true;
        break;
    case OptionName::DryRun:
        line.choices.dryRun = true;
        break;
    case OptionName::Help:
        // Replaces the subcommand in the result, but parseSubcommand goes on checking the
        // remaining options against the rule it was given, and acts on the change after its loop.
        line.subcommand = Subcommand::Help;
        break;
    default:
        break;
    }
}

std::string seeHelp(Language language) {
    return std::string(Words{"（用法见 quarnel --help）", " (see quarnel --help)"}.in(language));
}

// The arguments after the subcommand's name; gives what is wrong, or nothing.
std::string parseSubcommand(CommandLine& line, const SubcommandRule& rule,
                            const std::vector<std::string_view>& args, Language language) {
    // Options are applied as they are met while arguments are gathered here. The arguments can be
    // counted only after the loop, since options may stand before, between or after them.
    std::vector<std::string_view> arguments;
    bool optionsEnded = false;
    for (size_t k = 0; k < args.size(); ++k) {
        std::string_view arg = args[k];
        // A lone "-" counts as an argument, and so does everything after "--": `quarnel search --
        // DIR -x` looks for "-x". An empty argument also lands here and is refused further down.
        if (optionsEnded || !arg.starts_with('-') || arg == "-") {
            arguments.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first '=' splits: "--ext=.htm" gives the spelling "--ext" and the value ".htm".
        // Without one, substr(0, npos) is the whole argument.
        const size_t equals = arg.find('=');
        const std::string_view spelling = arg.substr(0, equals);
        const auto option =
            std::find_if(optionRules.begin(), optionRules.end(),
                         [&](const OptionRule& o) { return o.spelling == spelling; });
        // An option that belongs to another subcommand gets the same answer as one that does not
        // exist, so `undo --ext` is unknown. Short options cannot be run together: "-0h" matches
        // no row.
        if (option == optionRules.end() || (option->subcommands & rule.bit) == 0) {
            return joined({Words{"不认识的选项 ", "unknown option "}.in(language), spelling,
                           seeHelp(language)});
        }
        if (!option->engineReads) {
            return joined(
                {spelling,
                 Words{" 在这个版本中还不能用", " is not available in this version"}.in(language)});
        }
        if (!option->takesValue) {
            // Even an empty value is refused, so "--word=" fails as "--word=1" does.
            if (equals != std::string_view::npos) {
                return joined({spelling, Words{" 不带值", " takes no value"}.in(language)});
            }
            takeFlag(line, option->name);
            continue;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (k + 1 < args.size()) {
            // Steps over the value so that the loop does not read it again. The next argument is
            // taken whatever it looks like: in `--ext --word`, "--word" becomes the list and is
            // refused as an unknown extension.
            value = args[++k];
        } else {
            return joined({spelling, Words{" 后面要有一个值", " needs a value"}.in(language),
                           seeHelp(language)});
        }
        if (std::string problem = takeValue(line, option->name, value, language);
            !problem.empty()) {
            return problem;
        }
    }
    // Comes before the checks on arguments, so that `quarnel search --help` works without DIR and
    // TEXT. A bad option still wins, because the loop has returned its message by then.
    if (line.subcommand == Subcommand::Help) {
        return {};
    }
    // Tested after the loop, so that the order of the two options makes no difference.
    if (line.choices.utf8 && line.choices.autoEncoding) {
        return std::string(
            Words{"--utf8 和 --auto 只能选一个", "--utf8 and --auto do not go together"}.in(
                language));
    }
    if (arguments.size() != rule.arguments) {
        // Indexed by the number of arguments the subcommand wants, from none to two.
        static constexpr std::array<Words, 3> wanted = {{
            {"不带参数", "takes no argument"},
            {"要一个文件夹", "needs a folder"},
            {"要一个文件夹和要查找的文字", "needs a folder and the text to search for"},
        }};
        return joined(
            {"quarnel ", rule.name, " ", wanted[rule.arguments].in(language), seeHelp(language)});
    }
    if (rule.arguments >= 1) {
        // An empty argument can come from an unset shell variable in quotes, and it passes the
        // count above.
        if (arguments[0].empty()) {
            return std::string(Words{"文件夹不能是空的", "the folder is empty"}.in(language));
        }
        line.choices.folder = Text(arguments[0]);
    }
    if (rule.arguments == 2) {
        if (arguments[1].empty()) {
            return std::string(
                Words{"要查找的文字不能是空的", "the text to search for is empty"}.in(language));
        }
        // The folder is taken as the bytes given, without this test, since a file name on Linux
        // need not be UTF-8. The search text is stored as UTF-8 and so has to be valid.
        if (!isUtf8(arguments[1])) {
            return std::string(
                Words{"要查找的文字不是 UTF-8", "the text to search for is not UTF-8"}.in(
                    language));
        }
        line.choices.searchUtf8 = arguments[1];
    }
    return {};
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, Language language) {
    CommandLine line;
    // Leaves out the program's name. With an argc of 0, min gives an empty range instead of one
    // that starts past its end.
    std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    if (args.empty()) {
        return line;
    }
    const std::string_view first = args.front();
    // Here the rest of the line is not looked at. --version is known in first place only, since
    // optionRules has no row for it.
    if (first == "--help" || first == "-h") {
        line.subcommand = Subcommand::Help;
        return line;
    }
    if (first == "--version") {
        line.subcommand = Subcommand::Version;
        return line;
    }
    // A subcommand's name wins over a folder of the same name; `quarnel ./search` opens the
    // folder.
    for (const SubcommandRule& rule : subcommandRules) {
        if (rule.name == first) {
            // Has to be set before parseSubcommand runs, which may change it to Help.
            line.subcommand = rule.subcommand;
            line.error = parseSubcommand(line, rule, {args.begin() + 1, args.end()}, language);
            return line;
        }
    }
    if (first.starts_with('-')) {
        line.error = joined(
            {Words{"不认识的选项 ", "unknown option "}.in(language), first, seeHelp(language)});
    } else if (args.size() > 1) {
        // One unknown word is taken as a folder for the window, several as a mistyped command:
        // `quarnel serch` opens the window, `quarnel serch . word` is an error.
        line.error = joined(
            {Words{"不认识的命令 ", "unknown command "}.in(language), first, seeHelp(language)});
    } else {
        line.windowFolder = first;
    }
    return line;
}

// The opening and the end are fixed text in either language. The option lines between them are
// completed from the tables the parser uses.
std::string usageText(Language language) {
    const bool english = language == Language::English;
    std::string text =
        english ? "Usage:\n"
                  "  quarnel [DIR]                 open the window (on DIR when given)\n"
                  "  quarnel search [OPTION...] DIR TEXT\n"
                  "                                list the files under DIR that hold TEXT\n"
                  "  quarnel convert [OPTION...] DIR\n"
                  "                                rewrite the files under DIR from Simplified\n"
                  "                                to Traditional\n"
                  "  quarnel undo [-0]             undo the last conversion\n"
                  "  quarnel trad [--variant V]    standard input to Traditional on standard\n"
                  "                                output\n"
                  "\n"
                  "Options:\n"
                : "用法：\n"
                  "  quarnel [文件夹]                打开窗口（给了文件夹就打开在那里）\n"
                  "  quarnel search [选项...] 文件夹 文字\n"
                  "                                  列出文件夹下含有这段文字的文件\n"
                  "  quarnel convert [选项...] 文件夹\n"
                  "                                  把文件夹下的文件从简体改写为繁体\n"
                  "  quarnel undo [-0]               撤销上次转换\n"
                  "  quarnel trad [--variant 方式]   把标准输入转为繁体，写到标准输出\n"
                  "\n"
                  "选项：\n";
    // words already holds the spelling as it is printed; spelling serves to find the option's row
    // and to pick out the two lines that get a list added.
    struct Line {
        std::string_view spelling;
        Words words;
    };
    const std::string suffixes = knownSuffixes();
    const std::array<Line, 11> lines = {{
        {"--ext",
         {"--ext 列表       只看以这几个扩展名结尾的文件，用逗号隔开，或 all；\n"
          "                   查找时不给就看所有文件，转换时不给就不转换",
          "--ext LIST       only files ending in these extensions, comma-separated,\n"
          "                   or all; a search without it looks at every file, a\n"
          "                   conversion converts none"}},
        {"--utf8",
         {"--utf8           在 UTF-8 文件中查找（窗口的 UFT-8 框）",
          "--utf8           search UTF-8 files (the window's UFT-8 box)"}},
        {"--auto",
         {"--auto           每个文件按它本来的编码（UTF-8 或 GBK）读",
          "--auto           read each file as what it is, UTF-8 or GBK"}},
        {"--ignore-case",
         {"--ignore-case    不区分 ASCII 字母的大小写",
          "--ignore-case    ASCII letters match in either case"}},
        {"--word",
         {"--word           只找整个的 ASCII 单词", "--word           whole ASCII words only"}},
        {"--more-ext",
         {"--more-ext 列表  另外要看的后缀，用逗号隔开",
          "--more-ext LIST  more suffixes to pick, comma-separated"}},
        {"--exclude",
         {"--exclude 列表   按名字跳过的文件夹，用逗号隔开",
          "--exclude LIST   folders to pass over by name, comma-separated"}},
        {"--variant", {"--variant 方式   转换方式：", "--variant V      the conversion: "}},
        {"--gbk",
         {"--gbk            不是 UTF-8 的 GBK 文件也转换，按 GBK 写回",
          "--gbk            convert GBK files too, written back in GBK"}},
        {"--dry-run",
         {"--dry-run        只列出转换会做什么，不写任何文件",
          "--dry-run        list what a conversion would do, write nothing"}},
        {"-0",
         {"-0               每个结果以零字节结尾，而不是换行",
          "-0               end each result with a zero byte, not a line break"}},
    }};
    const std::string_view notYet = english ? " (not in this version yet)" : "（这个版本还不能用）";
    for (const Line& line : lines) {
        text += "  ";
        text += line.words.in(language);
        if (line.spelling == "--variant") {
            // Choices the engine has are listed first, the others after them with the note. With
            // each row of variantRules marked true, ready becomes "char, trad, tw, hk, twp" and
            // later stays empty, so no note follows.
            std::string ready;
            std::string later;
            for (const VariantRule& rule : variantRules) {
                std::string& list = rule.engineHas ? ready : later;
                list += std::string(list.empty() ? ""
                                    : english    ? ", "
                                                 : "、") +
                        std::string(rule.name);
            }
            text += ready;
            if (!later.empty()) {
                text += english ? "; " : "；";
                text += later + std::string(notYet);
            }
        } else if (line.spelling == "--ext") {
            // The suffixes go on a line of their own, indented to stand under the descriptions.
            text += english ? "\n                   (" : "\n                   （";
            text += suffixes + (english ? ")" : "）");
        }
        const auto rule =
            std::find_if(optionRules.begin(), optionRules.end(),
                         [&](const OptionRule& o) { return o.spelling == line.spelling; });
        // The flag that makes parseSubcommand refuse an option also marks it here, so help and
        // parser agree. --dry-run has it false and gets the note.
        if (rule != optionRules.end() && !rule->engineReads) {
            text += notYet;
        }
        text += "\n";
    }
    text += english
                ? "  --help, --version\n"
                  "\n"
                  "A conversion prints PATH<TAB>OUTCOME for each file and its summary on standard\n"
                  "error; the originals are kept, so that quarnel undo (or Ctrl+Z in the window)\n"
                  "puts them back. Exit status: 0 found or done, 1 nothing found or nothing to\n"
                  "do, 2 an error.\n"
                : "  --help、--version\n"
                  "\n"
                  "转换为每个文件输出一行“路径<TAB>结果”，汇总写到标准错误；原文件都有保存，\n"
                  "可用 quarnel undo（或窗口里的 Ctrl+Z）还原。退出码：0 找到或完成，\n"
                  "1 没有找到或没有要做的，2 出错。\n";
    return text;
}

} // namespace quarnel
