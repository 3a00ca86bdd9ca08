#include "AppState.h"
#include "ContentCorpus.h"
#include "ConversionReference.h"
#include "ExtensionTable.h"
#include "FileWriteSteps.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "RenameGate.h"
#include "RunSupport.h"
#include "TempTree.h"
#include "Utf8.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

using namespace quarnel;

namespace {

// UTF-8 texts of the mapping: 干后 change into 乾後, which GB 2312 still holds; 国门 into 國門,
// which it does not.
constexpr std::string_view staysInGb2312 = "\xE5\xB9\xB2\xE5\x90\x8E abc";     // 干后 abc
constexpr std::string_view becameTraditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc"; // 乾後 abc
constexpr std::string_view leavesGb2312 = "\xE5\x9B\xBD\xE9\x97\xA8";          // 国门
constexpr std::string_view leftGb2312 = "\xE5\x9C\x8B\xE9\x96\x80";            // 國門
// Already the form the mapping leads to, so a file holding just this is valid UTF-8 with nothing
// to change.
constexpr std::string_view traditionalOnly = "\xE5\x9C\x8B";                   // 國
// Characters of two, three and four bytes that the mapping leaves alone. After a converted text
// they must come back byte for byte; on their own they must not cause a write.
constexpr std::string_view footer =
    "\r\n\xC2\xA9 2024 \xE2\x80\x94 \xC2\xB7 \xF0\x9F\x98\x80"; // © — · 😀
constexpr std::string_view bom = "\xEF\xBB\xBF";

// Fixture with a fresh tree and a fresh application state per test, so no stop request or running
// flag carries over from one test to the next.
class ConvertRun : public testing::Test {
protected:
    // Runs the conversion and keys the outcomes by path relative to the root: the root's length
    // plus one for the separator is cut off, so "<root>/edited/elsewhere.txt" becomes
    // "edited/elsewhere.txt". This relies on the listed paths starting with the root as the tree
    // spells it.
    std::map<std::string, ConvertOutcome> convert(RecordingView& view) {
        runConvert(state, view);
        std::map<std::string, ConvertOutcome> outcomes;
        for (const auto& [path, outcome] : view.converted) {
            // emplace refuses a key that is already there, so a file listed twice fails here
            // instead of being hidden by the map.
            EXPECT_TRUE(outcomes.emplace(path.substr(tree.root().size() + 1), outcome).second)
                << path << " is listed once";
        }
        return outcomes;
    }

    // The ticks are suffixes with their dot, such as ".txt". Setting the path matters as much:
    // without it the run is refused, as the Guard test shows.
    RecordingView viewOf(std::initializer_list<std::string> ticked) {
        RecordingView view;
        view.path = tree.root();
        view.tick(ticked);
        return view;
    }

    TempTree tree;
    AppState state;
};

TEST_F(ConvertRun, EveryOutcomeWithTheBytesLeftOnDisk) {
    // Built by count, because a std::string made from the literal "\0" would stop at the
    // terminator and be empty.
    const std::string zero(1, '\0');
    const std::string s = std::string(staysInGb2312);
    // One file per case, all converted in a single run. The status check at the end counts them by
    // outcome, so a case added here changes its numbers too.
    struct Case {
        const char* name;
        std::string before;
        ConvertOutcome outcome;
        std::string after;
    } cases[] = {
        {"rewritten.txt", s, ConvertOutcome::Rewritten, std::string(becameTraditional)},
        {"ascii.txt", "plain ASCII\r\n", ConvertOutcome::NothingToConvert, "plain ASCII\r\n"},
        {"empty.txt", "", ConvertOutcome::NothingToConvert, ""},
        {"leaves.txt", std::string(leavesGb2312), ConvertOutcome::Rewritten,
         std::string(leftGb2312)},
        {"traditional.txt", std::string(traditionalOnly), ConvertOutcome::NothingToConvert,
         std::string(traditionalOnly)},
        {"footer.txt", std::string(leavesGb2312) + std::string(footer), ConvertOutcome::Rewritten,
         std::string(leftGb2312) + std::string(footer)},
        {"footer-only.txt", "abc" + std::string(footer), ConvertOutcome::NothingToConvert,
         "abc" + std::string(footer)},
        {"gbk.txt", "\xB8\xC9\xBA\xF3", ConvertOutcome::NotUtf8, "\xB8\xC9\xBA\xF3"},
        {"bom.txt", std::string(bom) + s, ConvertOutcome::Rewritten,
         std::string(bom) + std::string(becameTraditional)},
        {"bom-gbk.txt", std::string(bom) + "\xB8\xC9", ConvertOutcome::NotUtf8,
         std::string(bom) + "\xB8\xC9"},
        {"bom-only.txt", std::string(bom), ConvertOutcome::NothingToConvert, std::string(bom)},
        {"zero.txt", s + zero + "tail", ConvertOutcome::HoldsZeroByte, s + zero + "tail"},
        {"tag.txt", s + "\xF3\xA0\x80\x81", ConvertOutcome::Rewritten,
         std::string(becameTraditional) + "\xF3\xA0\x80\x81"},
        {"dots.txt", "\xE3\x83\xBB\xC2\xB7\xE2\x80\x95\xE2\x80\x94" + s, ConvertOutcome::Rewritten,
         "\xE3\x83\xBB\xC2\xB7\xE2\x80\x95\xE2\x80\x94" + std::string(becameTraditional)},
    };
    for (const Case& c : cases) {
        tree.file(c.name, c.before);
    }
    // Taken before the run: a file replaced by a renamed temporary would get another inode even if
    // its bytes were the same, which comparing content cannot show.
    struct stat before {};
    ::stat(tree.path("ascii.txt").c_str(), &before);

    RecordingView view = viewOf({".txt"});
    std::map<std::string, ConvertOutcome> outcomes = convert(view);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomes[c.name], c.outcome);
        EXPECT_EQ(tree.read(c.name), c.after);
    }
    struct stat after {};
    ::stat(tree.path("ascii.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged file is not replaced";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(view.progress.back(), 100);
    // rfind with start position 0 can match at the very beginning or not at all, so this tests a
    // prefix and lets the status go on after it. The numbers follow from the table: 6 rewritten, 5
    // with nothing to convert, 2 not UTF-8 and 1 with a zero byte make its 14 files.
    EXPECT_EQ(
        view.status.rfind(
            "转换完成：改写 6 个文件，5 个无需转换，3 个未改动（不是 UTF-8 2 个，含零字节 1 个）",
            0),
        0u)
        << view.status;
}

// Over a generated corpus: wherever the designed GB 2312 path would have written a file, the
// same bytes are written; every UTF-8 file ends as the character-by-character reference says,
// and nothing else is touched.
TEST_F(ConvertRun, SameBytesAsTheDesignedPathAndTheReference) {
    const std::vector<CorpusFile> corpus = contentCorpus(33, 400);
    for (const CorpusFile& f : corpus) {
        tree.file(f.name, f.bytes);
    }
    RecordingView view = viewOf({".txt"});
    // The designed path maps one character at a time: so does 逐字, byte for byte.
    view.variant = ConversionVariant::Char;
    std::map<std::string, ConvertOutcome> outcomes = convert(view);
    int designedWrites = 0;
    int newWrites = 0;
    for (const CorpusFile& f : corpus) {
        SCOPED_TRACE(f.name);
        const std::string after = tree.read(f.name);
        const ConvertOutcome outcome = outcomes.at(f.name);
        const std::optional<std::string> designed = designedConversion(f.bytes);
        // The designed run wrote only what went through whole and changed: never a file with a
        // zero byte (its text ends there) or a tag character (the decoding drops them).
        if (designed && *designed != f.bytes && f.bytes.find('\0') == std::string::npos &&
            f.bytes.find("\xF3\xA0") == std::string::npos) {
            ++designedWrites;
            EXPECT_EQ(outcome, ConvertOutcome::Rewritten);
            EXPECT_EQ(after, *designed);
        }
        if (f.bytes.find('\0') != std::string::npos) {
            EXPECT_EQ(outcome, ConvertOutcome::HoldsZeroByte);
            EXPECT_EQ(after, f.bytes);
        } else if (f.bytes.empty()) {
            EXPECT_EQ(outcome, ConvertOutcome::NothingToConvert);
        } else if (!isUtf8(withoutByteOrderMark(f.bytes))) {
            EXPECT_EQ(outcome, ConvertOutcome::NotUtf8);
            EXPECT_EQ(after, f.bytes);
        } else {
            const std::string_view body = withoutByteOrderMark(f.bytes);
            const std::string expected =
                std::string(f.bytes.substr(0, f.bytes.size() - body.size())) +
                referenceConversion(body);
            EXPECT_EQ(after, expected);
            EXPECT_EQ(outcome, expected == f.bytes ? ConvertOutcome::NothingToConvert
                                                   : ConvertOutcome::Rewritten);
            newWrites += expected != f.bytes && !designed ? 1 : 0;
        }
    }
    EXPECT_GT(designedWrites, 15);
    EXPECT_GT(newWrites, 50) << "files the designed path refused are converted now";
}

// Another program's save, made from the writer's first step on a file.
std::function<void()> onTemporaryCreated;

TEST_F(ConvertRun, FilesThatCannotBeWrittenOrChangedMeanwhile) {
    tree.file("readonly.txt", staysInGb2312);
    ::chmod(tree.path("readonly.txt").c_str(), 0444);
    tree.file("edited/elsewhere.txt", staysInGb2312);
    // Another program saves the file after the run read it: the read-only file never gets a
    // temporary, so the first one made is this file's.
    onTemporaryCreated = [&] { tree.file("edited/elsewhere.txt", "saved by an editor"); };
    // The lambda captures nothing and reaches the test's action through the namespace-scope
    // function object.
    setFileWriteStepHook([](FileWriteStep step) {
        if (step == FileWriteStep::TemporaryCreated && onTemporaryCreated) {
            // The action is taken out before it is called, so it runs once at most, even if a
            // later temporary brings the hook here again.
            std::exchange(onTemporaryCreated, nullptr)();
        }
    });
    RecordingView view = viewOf({".txt"});
    std::map<std::string, ConvertOutcome> outcomes = convert(view);
    // Removed before the checks, so that writes made after this test do not go through its hook.
    setFileWriteStepHook(nullptr);
    EXPECT_EQ(outcomes["readonly.txt"], ConvertOutcome::CannotWriteNoPermission);
    EXPECT_EQ(tree.read("readonly.txt"), staysInGb2312);
    EXPECT_EQ(outcomes["edited/elsewhere.txt"], ConvertOutcome::ChangedMeanwhile);
    EXPECT_EQ(tree.read("edited/elsewhere.txt"), "saved by an editor");
}

TEST_F(ConvertRun, PicksFilesByTickedSuffix) {
    for (const char* name : {"page.htm", "page.html", "style.css", "code.cs", "README.TXT",
                             "readme.txt", "noextension"}) {
        tree.file(name, staysInGb2312);
    }
    // Initialising this local array from braces keeps the strings behind each ticked list alive as
    // long as the array. Copying an initializer_list does not copy its strings, so a Case must not
    // outlive the test.
    struct Case {
        const char* why;
        std::initializer_list<std::string> ticked;
        std::set<std::string> rewritten;
    } cases[] = {
        {"no box ticked: nothing", {}, {}},
        {".htm is not .html", {".htm"}, {"page.htm"}},
        {".html is not .htm", {".html"}, {"page.html"}},
        {".cs is not .css", {".cs"}, {"code.cs"}},
        {"case-sensitive", {".txt"}, {"readme.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view = viewOf(c.ticked);
        std::set<std::string> rewritten;
        for (const auto& [name, outcome] : convert(view)) {
            EXPECT_EQ(outcome, ConvertOutcome::Rewritten);
            rewritten.insert(name);
        }
        EXPECT_EQ(rewritten, c.rewritten);
        EXPECT_EQ(view.progress.back(), 100) << "progress runs over every file";
        for (const char* name : {"page.htm", "page.html", "style.css", "code.cs", "README.TXT",
                                 "readme.txt", "noextension"}) {
            // Both sides are truth values: a file still holds the Simplified text exactly when the
            // case does not expect it to be rewritten. This catches files changed without being
            // listed.
            EXPECT_EQ(tree.read(name) == staysInGb2312, c.rewritten.count(name) == 0) << name;
        }
        for (const std::string& name : c.rewritten) {
            tree.file(name, staysInGb2312); // back to Simplified for the next case
        }
    }
}

TEST_F(ConvertRun, UntickingABoxDuringTheRunSparesLaterFiles) {
    tree.file("first.txt", staysInGb2312);
    tree.file("later/second.txt", staysInGb2312);
    // Counts the box reads: the run's own at its start, then the first file's turn.
    struct CountingView : RecordingView {
        bool extensionChecked(int row) override {
            ++reads;
            return RecordingView::extensionChecked(row);
        }
        int reads = 0;
    } view;
    view.path = tree.root();
    view.tick({".txt"});
    // Unticked once the first file's turn has read the boxes: the second file's turn comes
    // after it.
    PumpHook hook([&] {
        if (view.reads >= 2 * extensionCount) {
            view.ticked = {};
        }
    });
    convert(view);
    EXPECT_EQ(view.converted.size(), 1u);
    EXPECT_EQ(tree.read("first.txt"), becameTraditional);
    EXPECT_EQ(tree.read("later/second.txt"), staysInGb2312);
}

TEST_F(ConvertRun, ClosingTheWindowWritesNothingMore) {
    tree.file("a.txt", staysInGb2312);
    tree.file("b.txt", staysInGb2312);
    RecordingView view = viewOf({".txt"});
    // A copy with the same path and ticks, so the nested run has everything it needs and can be
    // turned away for no reason but the run in progress.
    RecordingView nested = view;
    int pumps = 0;
    // The walk pumps twice; the first file's turn begins with the next, and the window goes
    // away there, before anything is written.
    PumpHook hook([&] {
        // Tried at every pump, during the walk as well as at the first file's turn.
        runConvert(state, nested);
        if (++pumps == 3) {
            requestStop(state);
        }
    });
    runConvert(state, view);
    EXPECT_EQ(nested.clears, 0) << "no second run while one is in progress";
    EXPECT_TRUE(view.converted.empty());
    EXPECT_EQ(tree.read("a.txt"), staysInGb2312);
    EXPECT_EQ(tree.read("b.txt"), staysInGb2312);
}

// The bar and the list follow the files written: whenever the bar shows p %, at least p % of
// the files are rewritten on disk; and a stop asked for while the 400th file is being renamed
// leaves exactly 400 rewritten, each of them listed.
TEST_F(ConvertRun, ProgressAndListFollowTheFilesWritten) {
    constexpr int files = 1000;
    constexpr int stopAt = 400;
    auto name = [](int k) {
        return "d" + std::to_string(k % 7) + "/f" + std::to_string(k) + ".txt";
    };
    for (int k = 0; k < files; ++k) {
        tree.file(name(k), staysInGb2312);
    }
    RecordingView view = viewOf({".txt"});
    auto rewrittenOnDisk = [&] {
        std::set<std::string> rewritten;
        for (int k = 0; k < files; ++k) {
            if (tree.read(name(k)) == becameTraditional) {
                rewritten.insert(tree.root() + "/" + name(k));
            }
        }
        return rewritten;
    };
    RenameGate gate(stopAt);
    size_t progressSeen = 0;
    PumpHook hook([&] {
        if (gate.renamed() >= stopAt && keepGoing(state)) {
            requestStop(state);
            gate.open();
        }
        if (view.progress.size() != progressSeen) {
            progressSeen = view.progress.size();
            const int32_t shown = view.progress.back();
            const auto rewritten = static_cast<int>(rewrittenOnDisk().size());
            EXPECT_GE(rewritten * 100, (shown - 1) * files) << "the bar at " << shown << " %";
        }
    });
    convert(view);
    std::set<std::string> listed;
    for (const auto& [path, outcome] : view.converted) {
        EXPECT_EQ(outcome, ConvertOutcome::Rewritten) << path;
        listed.insert(path);
    }
    EXPECT_EQ(listed, rewrittenOnDisk());
    EXPECT_EQ(listed.size(), static_cast<size_t>(stopAt));
}

// The journal keeps an original of every file rewritten, and its space is looked over once the
// last file is listed: the window goes on meanwhile, a few hundred files at a time.
TEST_F(ConvertRun, TheWindowGoesOnWhileTheJournalIsLookedOver) {
    constexpr size_t files = 2000;
    for (size_t k = 0; k < files; ++k) {
        tree.file("f" + std::to_string(k) + ".txt", staysInGb2312);
    }
    RecordingView view = viewOf({".txt"});
    int pumpsAfterTheLastFile = 0;
    // Counts the pumps that come once the list is complete; those during the walk and the
    // conversions add 0.
    PumpHook hook([&] { pumpsAfterTheLastFile += view.converted.size() == files ? 1 : 0; });
    runConvert(state, view);
    ASSERT_EQ(view.converted.size(), files);
    // Integer division gives 2000 / 256 = 7, so at least seven pumps must follow the last file.
    EXPECT_GE(pumpsAfterTheLastFile, static_cast<int>(files / 256));
}

// No path is set here. The run must turn back before it clears the list, so the entry from an
// earlier run survives.
TEST_F(ConvertRun, Guard) {
    RecordingView view;
    view.tick({".txt"});
    view.converted = {{"left from before", ConvertOutcome::Rewritten}};
    runConvert(state, view);
    EXPECT_EQ(view.clears, 0);
    EXPECT_EQ(view.converted.size(), 1u);
}

} // namespace
