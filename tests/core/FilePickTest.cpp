// Which files the runs take: the boxes, the further suffixes, their case, and the folders the
// walk passes over, on a tree of odd names.
#include "AppState.h"
#include "ExtensionTable.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "PickEntries.h"
#include "RecordingView.h"
#include "StateHome.h"
#include "TempTree.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

using namespace quarnel;

namespace {

// Checks how typed text and ticked boxes become a choice of files, first on the parsing and
// matching functions alone, then through whole runs. The fixture's files all hold the same ASCII
// text, so which of them a run lists depends only on their names and folders. Its tests set the
// boxes on a view, search, and compare paths relative to the root; one then converts from the same
// view to see that both runs agree. ASCII gives the conversion nothing to rewrite, so the tree
// stays the same from case to case.
TEST(FilePick, EntriesAndSuffixesAsTyped) {
    struct Case {
        const char* typed;
        // Entries stay as typed, in order and with repeats; separators in a row add no empty
        // entry, so " ts,vue;;md\t" gives three. Quotes keep a name with a space in one piece.
        std::vector<std::string> entries;
        // Suffixes are the entries made uniform: a leading * is dropped, a missing point is added
        // and repeats are merged. So "*.json *.ts .ts" is three entries but two suffixes, .json
        // and .ts.
        std::vector<std::string> suffixes;
    } cases[] = {
        {"", {}, {}},
        {".ts .vue", {".ts", ".vue"}, {".ts", ".vue"}},
        {" ts,vue;;md\t", {"ts", "vue", "md"}, {".ts", ".vue", ".md"}},
        {"*.json *.ts .ts", {"*.json", "*.ts", ".ts"}, {".json", ".ts"}},
        {".less\xEF\xBC\x8C.scss\xE3\x80\x81.map",
         {".less", ".scss", ".map"},
         {".less", ".scss", ".map"}}, // full-width comma, ideographic comma
        {"\"My Files\" node_modules", {"My Files", "node_modules"}, {".My Files", ".node_modules"}},
        {". *", {".", "*"}, {}}, // nothing but the point is no suffix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(pickEntries(c.typed), c.entries);
        EXPECT_EQ(suffixesOf(c.typed), c.suffixes);
        // Joining and parsing again must give the same entries, so joinEntries has to protect the
        // space in My Files or it would come back as two.
        EXPECT_EQ(pickEntries(joinEntries(c.entries)), c.entries);
    }
}

TEST(FilePick, SuffixesByBoxFurtherSuffixAndCase) {
    struct Case {
        const char* why;
        std::initializer_list<std::string> ticked;
        std::vector<std::string> more;
        bool ignoreCase;
        const char* path;
        // The count expected of matchingRows, where anything above zero means the file is picked.
        // A .js file matched by both its box and a further suffix counts 1, not 2, so a run would
        // not take it twice.
        int turns;
    } cases[] = {
        {"a box", {".js"}, {}, false, "/a/b.js", 1},
        {"a box compares case", {".js"}, {}, false, "/a/b.JS", 0},
        {"a box without case", {".js"}, {}, true, "/a/b.JS", 1},
        {"a further suffix", {}, {".ts"}, false, "/a/b.ts", 1},
        {"a further suffix compares case", {}, {".vue"}, false, "/a/b.VUE", 0},
        {"a further suffix without case", {}, {".vue"}, true, "/a/b.VUE", 1},
        {"a box and a further suffix for one file: one turn", {".js"}, {".js"}, false, "/b.js", 1},
        {".htm is still not .html", {".htm"}, {}, true, "/b.HTML", 0},
        {"a further suffix longer than the path", {}, {".typescript"}, true, "a.ts", 0},
        {"bytes that are not UTF-8 compare as bytes", {}, {".ts"}, true, "/\xB2\xE2.TS", 1},
        {"no letters fold but ASCII", {}, {".\xC3\xA9"}, true, "/a.\xC3\x89", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view;
        view.tick(c.ticked);
        SuffixPick pick;
        // The view is ticked by suffix but the pick is held by table row, so the boxes are copied
        // over row by row.
        for (int row = 0; row < extensionCount; ++row) {
            pick.ticked[static_cast<size_t>(row)] = view.extensionChecked(row);
        }
        pick.more = c.more;
        pick.ignoreCase = c.ignoreCase;
        EXPECT_EQ(matchingRows(pick, c.path), c.turns);
        EXPECT_EQ(pickedBySuffix(pick, c.path), c.turns > 0);
        // True even where the path does not match: it tells whether anything is picked at all, not
        // whether this path is.
        EXPECT_TRUE(pick.any());
    }
}

class FilePickTree : public testing::Test {
protected:
    // Several names are near misses: node_modules.bak and NODE_MODULES resemble an excluded
    // folder, sub/.git is a file with an excluded folder's name, and two names are not valid
    // UTF-8.
    void SetUp() override {
        for (const char* name :
             {"a.ts", "b.VUE", "c.vue", "d.md", "e.JS", "f.js", "\xB2\xE2.ts", // 测.ts in GBK
              "\xC4\xBF\xC2\xBC/g.ts",                                         // 目录/ in GBK
              "sub/.git", // a worktree's .git is a file
              ".git/HEAD.ts", "x/y/z/node_modules/pkg/i.ts", "node_modules.bak/j.ts",
              "NODE_MODULES/k.ts", "lib/deep/l.ts"}) {
            tree.file(name, "a needle here");
        }
    }

    // Fills in only the folder and the word; suffixes, case and exclusions are the caller's to set
    // beforehand.
    std::set<std::string> search(RecordingView& view) {
        view.path = tree.root();
        view.search = "needle";
        runSearch(state, view);
        return names(view.found);
    }

    std::set<std::string> names(const std::vector<std::string>& paths) const {
        std::set<std::string> relative;
        for (const std::string& p : paths) {
            // A set would silently swallow a path listed twice, so each insertion is checked to be
            // new.
            EXPECT_TRUE(relative.insert(p.substr(tree.root().size() + 1)).second)
                << p << " is listed once";
        }
        return relative;
    }

    TempTree tree;
    AppState state;
};

TEST_F(FilePickTree, BothRunsTakeTheSameFiles) {
    struct Case {
        const char* why;
        std::initializer_list<std::string> ticked;
        std::string more;
        bool ignoreCase;
        std::string excluded;
        std::set<std::string> expected;
        // Folders skipped, not files. With ".git node_modules" it is 2: the .git folder at the top
        // and x/y/z/node_modules. The file sub/.git does not count, nor do node_modules.bak and
        // NODE_MODULES, as names compare whole and by case.
        int passedOver;
    } cases[] = {
        {"further suffixes, as typed",
         {},
         ".ts vue",
         false,
         "",
         {"a.ts", "c.vue", "\xB2\xE2.ts", "\xC4\xBF\xC2\xBC/g.ts", ".git/HEAD.ts",
          "x/y/z/node_modules/pkg/i.ts", "node_modules.bak/j.ts", "NODE_MODULES/k.ts",
          "lib/deep/l.ts"},
         0},
        {"the folders of version control and of packages passed over by name",
         {},
         ".ts",
         false,
         ".git node_modules",
         {"a.ts", "\xB2\xE2.ts", "\xC4\xBF\xC2\xBC/g.ts", "node_modules.bak/j.ts",
          "NODE_MODULES/k.ts", "lib/deep/l.ts"},
         2},
        {"a folder named by its path, a name that is not UTF-8",
         {},
         ".ts",
         false,
         tree.root() + "/lib \xC4\xBF\xC2\xBC",
         {"a.ts", "\xB2\xE2.ts", ".git/HEAD.ts", "x/y/z/node_modules/pkg/i.ts",
          "node_modules.bak/j.ts", "NODE_MODULES/k.ts"},
         2},
        {"a box and further suffixes without case",
         {".js"},
         ".vue .md",
         true,
         ".git",
         {"b.VUE", "c.vue", "d.md", "e.JS", "f.js"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingView view;
        view.tick(c.ticked);
        view.furtherSuffixes = c.more;
        view.ignoreSuffixCase = c.ignoreCase;
        view.excluded = c.excluded;
        EXPECT_EQ(search(view), c.expected);
        const std::string note = "跳过了 " + std::to_string(c.passedOver) + " 个排除的文件夹";
        // With nothing passed over the note must be absent, rather than report 0 folders.
        EXPECT_EQ(view.status.find(note) != std::string::npos, c.passedOver > 0) << view.status;

        // The conversion picks the same files, each once; all of them hold ASCII alone.
        StateHome home;
        runConvert(state, view);
        std::vector<std::string> converted;
        for (const auto& [path, outcome] : view.converted) {
            converted.push_back(path);
            EXPECT_EQ(outcome, ConvertOutcome::NothingToConvert) << path;
        }
        EXPECT_EQ(names(converted), c.expected);
    }
}

TEST_F(FilePickTree, NoExclusionSearchesEveryFileAsDesigned) {
    RecordingView view;
    const std::set<std::string> all = search(view);
    // No box and no further suffix means every file, so this is the number SetUp writes. The
    // exclusions below take away .git/HEAD.ts and the file under x/y/z/node_modules, leaving 12.
    EXPECT_EQ(all.size(), 14u);
    EXPECT_TRUE(all.count("sub/.git")) << "a file named .git is a file like any other";
    view.excluded = ".git node_modules";
    // The view is used a second time, so names() would also report results left over from the
    // first search.
    const std::set<std::string> some = search(view);
    EXPECT_EQ(some.size(), 12u);
    EXPECT_TRUE(some.count("sub/.git"));
}

TEST(FilePick, WalkOptionsOfTheBox) {
    TempTree tree;
    tree.folder("keep");
    const char* home = std::getenv("HOME");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string savedHome = home != nullptr ? home : "";
    ::setenv("HOME", tree.root().c_str(), 1);
    // HOME points at the tree only for this call, so that ~/keep means the folder made above. It
    // is put back before the checks, since a failing ASSERT_EQ leaves the test at once.
    const WalkOptions options =
        walkOptionsOf(".git, node_modules ~/keep ~/missing relative/path " + tree.path("keep"));
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(options.excludedNames, (std::vector<std::string>{".git", "node_modules"}));
    // ~/keep and the same folder by its full path; a folder that is not there, and a path
    // relative to nothing, exclude nothing.
    ASSERT_EQ(options.excludedFolders.size(), 2u);
    // The two spellings resolve to one path but are both kept, hence the size of 2 above.
    EXPECT_EQ(options.excludedFolders[0], options.excludedFolders[1]);
    EXPECT_TRUE(walkOptionsOf("").empty());
    // What a new user's box holds names the journals' folder, which a walk of the home folder
    // would otherwise go through.
    EXPECT_TRUE(defaultExcludedFolders().starts_with(".git .svn .hg node_modules "));
    EXPECT_NE(defaultExcludedFolders().find("quarnel"), std::string::npos);
}

} // namespace
