// The journal of a conversion and the undo of the last one, without a window: every file the
// conversion replaced comes back byte for byte, a file changed since is never touched, the
// journal stays private and survives a run killed at any moment.
#include "ConvertJournal.h"
#include "Cp936Utf8.h"
#include "FileChecks.h"
#include "FileServices.h"
#include "FileWriteSteps.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "StateHome.h"
#include "TempTree.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <span>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace quarnel;

namespace {

// Whether path names a temporary file that a killed writer of ours left.
bool isLeftover(std::string_view path) {
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // tested; "sub/3.txt" is tested as "3.txt".
    return isTemporaryFileName(path.substr(path.find_last_of('/') + 1));
}

// UTF-8: 干后 changes into 乾後, which GB 2312 still holds.
const std::string simplified = "\xE5\xB9\xB2\xE5\x90\x8E abc";
// Same length as simplified: two characters of three bytes each and the four ASCII bytes, 10 in
// total. A size check alone therefore can't tell a file before conversion from one after it.
const std::string traditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc";

// Uses lstat, so a link is described and not its target. The mask drops the file type but keeps
// the set-id and sticky bits. A path that can't be examined gives 0, which no caller expects as a
// mode.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates and rewrites in place, so an existing file keeps its inode, owner and mode. A manifest
// forged this way stays 0600, and a refusal must then come from its content and not from its
// permissions.
void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Fails quietly to an all-zero struct, so comparing st_nlink with 1 also catches a missing file.
struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Keeps the original of the file at path in journal and replaces it with written, as the
// conversion's writer does.
ReplaceResult keepAndReplace(ConvertJournal& journal, const std::string& path,
                             const std::string& original, const std::string& written) {
    // The path must hold a slash: the part before it is opened as a folder, and the name after it
    // is then read and replaced relative to that open folder.
    const size_t slash = path.find_last_of('/');
    const FolderOpening folder = openFolder(Text(path.substr(0, slash)));
    const std::string name = path.substr(slash + 1);
    // The stamp from this read goes into the request, so the read has to come before the
    // replacement.
    const FileRead read = readFileAt(folder.folder, name);
    // The record pairs the hash of the original with the new content. It is built from the
    // caller's strings and not from what was read, so original must be what the file really holds.
    const JournalRecord record = journalRecordFor(Text(path), sha256(original), written);
    const ReplaceRequest request{&folder.folder, name, written, read.stamp};
    // replaceFilesAt calls this back to have the originals kept. Only index 0 is handled because
    // only one request is passed in below; a second request would need its own record here.
    auto keep = [&](std::span<const OriginalToKeep> originals, std::span<bool> kept) {
        const OriginalToJournal o{originals[0].folder, originals[0].name, originals[0].status,
                                  &record};
        // Reporting true on a KeepFailure would let a file be replaced with nothing to restore it
        // from, so just KeepFailure::None counts as kept.
        kept[0] = journal.keepAll(std::span(&o, 1)).front() == KeepFailure::None;
    };
    return replaceFilesAt(std::span(&request, 1), keep).front().result;
}

// The manifest that says exactly what contents holds.
std::string manifestFrom(const JournalContents& contents) {
    // Writes the header first and then one record for each entry, with the same functions the
    // journal's format comes from. A test can thus change one field in contents and get a
    // well-formed manifest that differs in that field alone.
    std::string manifest = headerRecord(contents.runFolder, contents.createdNanoseconds);
    for (const JournalEntry& e : contents.entries) {
        manifest += keptRecord(e);
    }
    return manifest;
}

// A refused manifest fails the test but still returns, with empty contents. Callers that index
// entries must check first that there are some.
JournalContents contentsOf(const std::string& journalFolder) {
    auto parsed = parseJournal(readWhole(journalFolder + "/manifest"));
    EXPECT_TRUE(std::holds_alternative<JournalContents>(parsed));
    return std::holds_alternative<JournalContents>(parsed) ? std::get<JournalContents>(parsed)
                                                           : JournalContents();
}

// A conversion and its undo with the journals in a state folder of the test's own.
class Journal : public testing::Test {
protected:
    // The folder that holds one subfolder for each journal. Some tests create it beforehand, or
    // put something else in its place, to see how a conversion reacts.
    std::string root() const { return stateHome.root() + "/quarnel"; }

    RecordingView viewOf(std::initializer_list<std::string> ticked) {
        RecordingView view;
        view.path = tree.root();
        view.tick(ticked);
        return view;
    }

    // Runs a whole conversion over the .txt files and returns the outcomes by path relative to the
    // tree: the root and the slash after it are cut off, which leaves "sub/3.txt". lastStatus is
    // overwritten by each convert() or undo(), so a test that needs an earlier message has to copy
    // it.
    std::map<std::string, ConvertOutcome> convert(bool gbkToo = false) {
        RecordingView view = viewOf({".txt"});
        view.gbkConversion = gbkToo;
        runConvert(state, view);
        lastStatus = view.status;
        std::map<std::string, ConvertOutcome> outcomes;
        for (const auto& [path, outcome] : view.converted) {
            outcomes[path.substr(tree.root().size() + 1)] = outcome;
        }
        return outcomes;
    }

    // Same shape as convert(), with no file type ticked: which files are undone comes from the
    // journal and not from the view's choices. An empty map means that no file was even listed, as
    // after a refusal.
    std::map<std::string, UndoOutcome> undo() {
        RecordingView view = viewOf({});
        undoLastConversion(state, view);
        lastStatus = view.status;
        std::map<std::string, UndoOutcome> outcomes;
        for (const auto& [path, outcome] : view.undone) {
            outcomes[path.substr(tree.root().size() + 1)] = outcome;
        }
        return outcomes;
    }

    // The journals there are, oldest first.
    std::vector<std::string> journalNames() const {
        // The store is opened afresh on each call, so the names reflect what is on disk now,
        // including changes a test made behind the store's back.
        std::vector<std::string> names;
        for (const JournalListing& j : openJournalStore(root(), false).store.list()) {
            names.push_back(j.name);
        }
        return names;
    }
    // Relies on the list being oldest first. With no journal it gives an empty string, so a path
    // built from it would start at "/manifest".
    std::string newestJournal() const {
        const std::vector<std::string> names = journalNames();
        return names.empty() ? std::string() : root() + "/" + names.back();
    }
    // Prunes down to zero journals, so that a later undo() can't act on one left by an earlier
    // round of the same test.
    void removeJournals() { openJournalStore(root(), false).store.prune(0); }

    // The order of these members matters: stateHome refers into ownStateHome and so comes after
    // it, and state comes after both folders, which means it is destroyed before they are.
    TempTree tree;
    StateHome ownStateHome;
    TempTree& stateHome = ownStateHome.folder;
    AppState state;
    std::string lastStatus;
};

// Covers the modes and line endings a rewrite could lose, plus one ASCII file that has nothing to
// convert and so must stay out of the undo.
TEST_F(Journal, UndoBringsBackEveryReplacedFileByteForByte) {
    struct Case {
        const char* name;
        std::string content;
        mode_t mode;
        bool replaced;
    } cases[] = {
        {"a.txt", simplified, 0644, true},
        {"sub/private.txt", simplified + "\n\xE5\x9B\xBD\xE9\x99\x85\n", 0600, true},
        {"sub/script.txt", "#!/bin/sh\n# " + simplified + "\n", 0755, true},
        {"deeper/x/ascii.txt", "plain\r\n", 0644, false},
        {"crlf.txt", simplified + "\r\n" + simplified + "\r\n", 0640, true},
    };
    std::map<std::string, struct stat> before;
    for (const Case& c : cases) {
        tree.file(c.name, c.content);
        ::chmod(tree.path(c.name).c_str(), c.mode);
        // The first entry is the access time and the second the modification time. The odd
        // nanoseconds would show a restore that rounds to whole seconds, and the old date can't be
        // mistaken for the time of the test.
        struct timespec old[2] = {{1'500'000'000, 123}, {1'500'000'000, 456}};
        ::utimensat(AT_FDCWD, tree.path(c.name).c_str(), old, 0);
        // Taken after chmod and utimensat, so it holds the inode, mode and stamps the undo has to
        // bring back.
        before[c.name] = statOf(tree.path(c.name));
    }
    std::map<std::string, ConvertOutcome> converted = convert();
    EXPECT_NE(lastStatus.find("Ctrl+Z"), std::string::npos) << lastStatus;
    EXPECT_NE(lastStatus.find("撤销记录占用"), std::string::npos) << lastStatus;

    std::map<std::string, UndoOutcome> undone = undo();
    // Four of the five cases: ascii.txt was not replaced and isn't counted. The text is matched at
    // position 0 because more may follow it.
    EXPECT_EQ(lastStatus.rfind("撤销完成：还原 4 个文件", 0), 0u) << lastStatus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converted[c.name] == ConvertOutcome::Rewritten, c.replaced);
        EXPECT_EQ(undone.count(c.name), c.replaced ? 1u : 0u) << "only replaced files are listed";
        if (c.replaced) {
            EXPECT_EQ(undone[c.name], UndoOutcome::Restored);
        }
        EXPECT_EQ(tree.read(c.name), c.content);
        const struct stat after = statOf(tree.path(c.name));
        // The original file itself: the same inode, mode and stamps, and no second link.
        EXPECT_EQ(after.st_ino, before[c.name].st_ino);
        EXPECT_EQ(after.st_mode, before[c.name].st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before[c.name].st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before[c.name].st_mtim.tv_nsec);
        EXPECT_EQ(after.st_nlink, 1u);
    }
    // Nothing is left holding the files: the next conversion replaces them again.
    converted = convert();
    // Converting once more shows that the restored file is an ordinary one again, free of anything
    // the journal or the undo held on it.
    EXPECT_EQ(converted["a.txt"], ConvertOutcome::Rewritten);
    EXPECT_EQ(tree.read("a.txt"), traditional);
}

// Each file is converted, then changed in its own way, and then one undo runs over them all. One
// file the undo must leave alone does not stop it from restoring the others.
TEST_F(Journal, AFileChangedSinceIsNeverTouched) {
    struct Case {
        const char* name;
        // Called with c.name, which is relative to the tree; tree.file() takes it as it is, while
        // unlink needs tree.path().
        std::function<void(const std::string& path)> change;
        UndoOutcome outcome;
        std::string after; // "" : the file is gone
    } cases[] = {
        {"same-size.txt",
         [&](const std::string& p) { tree.file(p, "\xE4\xB9\xBE\xE5\xBE\x8C xyz"); },
         UndoOutcome::ChangedSince, "\xE4\xB9\xBE\xE5\xBE\x8C xyz"},
        {"appended.txt", [&](const std::string& p) { tree.file(p, traditional + "\nmore"); },
         UndoOutcome::ChangedSince, traditional + "\nmore"},
        {"deleted.txt", [&](const std::string& p) { ::unlink(tree.path(p).c_str()); },
         UndoOutcome::Missing, ""},
        {"put-back.txt", [&](const std::string& p) { tree.file(p, simplified); },
         UndoOutcome::AlreadyOriginal, simplified},
        {"untouched.txt", [](const std::string&) {}, UndoOutcome::Restored, simplified},
    };
    for (const Case& c : cases) {
        tree.file(c.name, simplified);
    }
    convert();
    for (const Case& c : cases) {
        // All changes come after the conversion and before the undo. "same-size.txt" gets other
        // text of the same 10 bytes, so its length gives nothing away.
        c.change(c.name);
    }
    std::map<std::string, UndoOutcome> undone = undo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(undone[c.name], c.outcome);
        EXPECT_EQ(tree.exists(c.name), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(tree.read(c.name), c.after);
        }
    }
    // The two are same-size.txt and appended.txt; put-back.txt already holds its original and
    // doesn't count as changed.
    EXPECT_NE(lastStatus.find("转换后又被修改 2 个"), std::string::npos) << lastStatus;
    EXPECT_NE(lastStatus.find("文件已不存在 1 个"), std::string::npos) << lastStatus;

    // The undo is done: a second one touches nothing, even a file put back as converted.
    tree.file("same-size.txt", traditional);
    // same-size.txt now holds just what the conversion wrote, so a comparison with the journal
    // alone would allow restoring it. The undo has to remember that it was already carried out.
    undone = undo();
    EXPECT_TRUE(undone.empty());
    EXPECT_EQ(lastStatus, "上次转换已经撤销");
    EXPECT_EQ(tree.read("same-size.txt"), traditional);
}

// The file is already in its converted form, so the conversion runs but replaces nothing, and the
// undo that follows must answer as if there had been none.
TEST_F(Journal, NothingToUndo) {
    tree.file("a.txt", traditional);
    convert(); // nothing replaced, so no journal
    EXPECT_TRUE(undo().empty());
    EXPECT_EQ(lastStatus, "没有可以撤销的转换");
    EXPECT_EQ(lastStatus.find("Ctrl+Z"), std::string::npos);
}

// Looking over the kept journals before a conversion or an undo can take long (five journals
// of many files, a cold disk): the window goes on meanwhile. Here the look is held at every
// journal until events have been let through since it began to wait.
std::atomic<int> pumps = 0;
// Shows that the hook was reached at all; without this count the test could pass although no
// journal was looked over.
std::atomic<int> journalsLookedOver = 0;
// Set when a wait gives up. It stays set, so each later wait ends at once and the 60 seconds are
// spent one time, not for each journal.
std::atomic<bool> heldTheWindow = false;

// Runs on the thread that looks over the journals. It can return in time only if some other thread
// pumps events meanwhile, which is what the test proves: a look done on the pumping thread would
// wait for itself.
void holdUntilAPump(JournalStep step) {
    if (step != JournalStep::JournalLookedOver) {
        return;
    }
    ++journalsLookedOver;
    // Read at the start of the wait, so events let through earlier don't count.
    const int before = pumps;
    // Were the look to hold the window, no event would come: this gives up, much later, so
    // that the test fails rather than hangs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pumps == before && !heldTheWindow) {
        heldTheWindow = std::chrono::steady_clock::now() > giveUp;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(Journal, TheWindowGoesOnWhileTheKeptJournalsAreLookedOver) {
    tree.file("a.txt", simplified);
    tree.file("b.txt", simplified);
    // Leaves one journal behind, so that the conversion below has something to look over.
    ASSERT_EQ(convert()["a.txt"], ConvertOutcome::Rewritten);
    tree.file("b.txt", simplified);
    // The order matters. The conversion finds a.txt already converted and replaces b.txt alone,
    // which makes a second journal; the undo then takes back that second journal and leaves a.txt
    // converted.
    const std::vector<std::pair<std::string, std::function<void()>>> runs = {
        {"conversion",
         [&] {
             EXPECT_EQ(convert(), (std::map<std::string, ConvertOutcome>{
                                      {"a.txt", ConvertOutcome::NothingToConvert},
                                      {"b.txt", ConvertOutcome::Rewritten}}));
         }},
        {"undo",
         [&] {
             EXPECT_EQ(undo(),
                       (std::map<std::string, UndoOutcome>{{"b.txt", UndoOutcome::Restored}}));
         }},
    };
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        journalsLookedOver = 0;
        PumpHook hook([] { ++pumps; });
        setJournalStepHook(holdUntilAPump);
        run();
        // Taken away before the checks, so that later journal work isn't held up by a hook that
        // waits for pumps nobody counts any more.
        setJournalStepHook(nullptr);
        EXPECT_GT(journalsLookedOver, 0);
        EXPECT_FALSE(heldTheWindow);
    }
    EXPECT_EQ(tree.read("a.txt"), traditional);
    EXPECT_EQ(tree.read("b.txt"), simplified);
}

TEST_F(Journal, KeepsOriginalsPrivatelyWithTheirModes) {
    // A state folder made by someone careless: the journal's own folder is made private.
    ::mkdir(root().c_str(), 0755);
    // This local hides the method root(), which is why the rest of the test writes this->root().
    const bool root = ::geteuid() == 0;
    struct Case {
        KeepMethod method;
        mode_t mode;
        // Differs from mode in one case: a copy made without root's rights drops the set-user-id
        // bit, so 04755 is kept as 0755.
        mode_t kept; // the kept original's mode
    } cases[] = {
        {KeepMethod::LinkOrCopy, 0640, 0640},
        {KeepMethod::CopyOnly, 0640, 0640},
        {KeepMethod::CopyOnly, 0604, 0604},
        // A copy that could not be given the original's owner must not carry its set-id bits.
        {KeepMethod::CopyOnly, 04755, mode_t(root ? 04755 : 0755)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.method)) + " " + std::to_string(c.mode));
        tree.file("f.txt", simplified);
        ::chmod(tree.path("f.txt").c_str(), c.mode);
        // Declared outside the block because the journal object has to be gone before undo() opens
        // the same journal; one that is still held is refused as in use.
        std::string folder;
        {
            ConvertJournal journal(this->root(), Text(tree.root()), c.method);
            ASSERT_EQ(keepAndReplace(journal, tree.path("f.txt"), simplified, traditional),
                      ReplaceResult::Replaced);
            folder = this->root() + "/" + journal.folderName();
            EXPECT_EQ(journal.keptCount(), 1);
            EXPECT_GT(journal.space(), 0);
        }
        EXPECT_EQ(modeOf(this->root()), 0700u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder + "/manifest"), 0600u);
        // Originals are numbered from 1, and each case makes a journal of its own, so the first
        // number is the right one every time.
        EXPECT_EQ(modeOf(folder + "/original-000001"), c.kept);
        EXPECT_EQ(tree.read("f.txt"), traditional);
        EXPECT_EQ(modeOf(tree.path("f.txt")), c.mode) << "the writer keeps the mode";

        const JournalContents contents = contentsOf(folder);
        ASSERT_EQ(contents.entries.size(), 1u);
        EXPECT_EQ(contents.runFolder.str(), tree.root());
        EXPECT_EQ(undo(), (std::map<std::string, UndoOutcome>{{"f.txt", UndoOutcome::Restored}}));
        EXPECT_EQ(tree.read("f.txt"), simplified);
        // For CopyOnly without root the kept copy has 0755, yet the file must end at 04755: the
        // mode has to come back from somewhere other than the copy itself.
        EXPECT_EQ(modeOf(tree.path("f.txt")), c.mode) << "set-id bits come back with the file";
    }
}

// Keeping comes before replacing: when the journal can't be made, both files must stay as they
// were and be reported, rather than be converted without a way back.
TEST_F(Journal, AFileWhoseOriginalCannotBeKeptIsNotRewritten) {
    tree.file("a.txt", simplified);
    tree.file("b.txt", simplified);
    struct Case {
        const char* why;
        std::function<void()> spoil;
    } cases[] = {
        {"the state folder is a file", [&] { stateHome.file("quarnel", "not a folder"); }},
        {"the state folder is someone else's",
         [&] {
             ::mkdir(root().c_str(), 0700);
             ASSERT_EQ(::chown(root().c_str(), 65534, 65534), 0);
         }},
        {"others may write to the state folder",
         [&] {
             ::mkdir(root().c_str(), 0700);
             ::chmod(root().c_str(), 0777);
         }},
        {"the state folder is a link to a folder of ours",
         [&] {
             // The target is a private folder of the same user, so the link itself is the one
             // thing that can lead to the refusal.
             stateHome.folder("elsewhere");
             ::chmod(stateHome.path("elsewhere").c_str(), 0700);
             ::symlink(stateHome.path("elsewhere").c_str(), root().c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Picks out the row by the end of its description, so a change to that text must be made
        // here too.
        if (std::string_view(c.why).ends_with("else's") && ::geteuid() != 0) {
            continue; // only root can give a folder away
        }
        ::remove(root().c_str());
        // Each case starts by removing what the one before it left at root(). remove() takes a
        // file, a link or an empty folder, so this relies on no case having got as far as putting
        // a journal there.
        c.spoil();
        std::map<std::string, ConvertOutcome> converted = convert();
        EXPECT_EQ(converted["a.txt"], ConvertOutcome::OriginalNotKept);
        EXPECT_EQ(converted["b.txt"], ConvertOutcome::OriginalNotKept);
        EXPECT_EQ(tree.read("a.txt"), simplified);
        EXPECT_EQ(tree.read("b.txt"), simplified);
        EXPECT_NE(lastStatus.find("无法保存原文件以备撤销 2 个"), std::string::npos) << lastStatus;
        EXPECT_EQ(lastStatus.find("Ctrl+Z"), std::string::npos) << "nothing to undo";
    }
}

// Separates two kinds of broken manifest. An append that a crash cut short loses the record being
// written and nothing else; other damage makes the whole manifest unusable, since nobody could
// tell what it hides.
TEST_F(Journal, AManifestCutShortKeepsEveryWholeEntryAndADamagedOneIsRefused) {
    std::string folder;
    {
        ConvertJournal journal(root(), Text(tree.root()));
        for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
            tree.file(name, simplified);
            ASSERT_EQ(keepAndReplace(journal, tree.path(name), simplified, traditional),
                      ReplaceResult::Replaced);
        }
        folder = root() + "/" + journal.folderName();
    }
    const std::string whole = readWhole(folder + "/manifest");
    // Every record begins with this marker, so the last one found starts the third entry.
    // Elsewhere the search begins at offset 4 to step over the header's own marker and reach the
    // first entry.
    const size_t lastStart = whole.rfind("QJR1");
    ASSERT_NE(lastStart, std::string::npos);
    // Gives the number of entries, or nullopt for a refusal. A refusal for another reason than
    // Damaged fails the test on its own.
    auto entriesOf = [](const std::string& manifest) -> std::optional<size_t> {
        auto parsed = parseJournal(manifest);
        if (const auto* contents = std::get_if<JournalContents>(&parsed)) {
            return contents->entries.size();
        }
        EXPECT_EQ(std::get<JournalRefusal>(parsed), JournalRefusal::Damaged);
        return std::nullopt;
    };
    // Every cut inside the last record, and a record begun after the whole manifest: cut short
    // by a crash while it was appended, with nothing after it.
    for (size_t cut = lastStart; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(entriesOf(whole.substr(0, cut)), cut == whole.size() ? 3u : 2u);
    }
    // Seven bytes of a fourth record, and below it just half a marker: both look like an append
    // that had barely begun, so the three whole entries still count.
    EXPECT_EQ(entriesOf(whole + "QJR1\x4b\xff\xff"), 3u);
    EXPECT_EQ(entriesOf(whole + "QJ"), 3u);
    // Damage is never passed over: the records after it could be hidden.
    struct Case {
        const char* what;
        std::string manifest;
    } damaged[] = {
        {"a bit flipped in the last record", whole.substr(0, lastStart + 20) +
                                                 char(whole[lastStart + 20] ^ 1) +
                                                 whole.substr(lastStart + 21)},
        {"a bit flipped in the first entry", whole.substr(0, whole.find("QJR1", 4) + 30) +
                                                 char(whole[whole.find("QJR1", 4) + 30] ^ 4) +
                                                 whole.substr(whole.find("QJR1", 4) + 31)},
        {"junk after the last record", whole + "junk and more junk"},
        {"a record cut short in the middle",
         whole.substr(0, lastStart - 3) + whole.substr(lastStart)},
        {"cut inside the header", whole.substr(0, 12)},
        {"empty", ""},
        {"a record before the header", keptRecord(JournalEntry{}) + whole},
    };
    // Compare the first row with the cuts above: the last record has its full length here but a
    // wrong bit, so it is not an unfinished append and may not be dropped quietly.
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entriesOf(c.manifest), std::nullopt);
    }
}

TEST_F(Journal, PrunesAllButTheLastFewAndSaysHowMuchRoomOneTakes) {
    std::vector<std::string> made;
    // Three more runs than journals are kept, so three must go. Writing a.txt anew gives every run
    // something to replace, and each original is 5000 bytes longer than the last.
    for (int run = 0; run < keptJournals + 3; ++run) {
        tree.file("a.txt", simplified + std::string(static_cast<size_t>(run) * 5000, 'x'));
        convert();
        made.push_back(journalNames().back());
    }
    const std::vector<std::string> left = journalNames();
    ASSERT_EQ(left.size(), static_cast<size_t>(keptJournals));
    // The names must be the newest ones in the order they were made, not merely the right number
    // of them.
    EXPECT_EQ(left, std::vector<std::string>(made.end() - keptJournals, made.end()));
    const int64_t space = openJournalStore(root(), false).store.open(made.back()).journal.space();
    // With keptJournals at 5 the last run is number 7, whose original has 7 * 5000 + 10 = 35010
    // bytes. Changing the constant means looking at this bound again.
    EXPECT_GE(space, 35000) << "the last original is 35 KB long";
    EXPECT_NE(lastStatus.find("撤销记录占用 " + describeSize(space)), std::string::npos)
        << lastStatus;

    // A conversion that replaced nothing leaves no journal behind to push the others out.
    convert();
    // a.txt was converted by the last run and not written since, so the extra conversion finds
    // nothing to replace and the list must stay the same.
    EXPECT_EQ(journalNames(), left);

    struct Case {
        // Has to be 64 bits wide: 3 << 30 is 3221225472, more than a 32-bit int holds, which is
        // also why the row casts before it shifts.
        int64_t bytes;
        const char* shown;
    } sizes[] = {{0, "0 B"},
                 {1023, "1023 B"},
                 {1024, "1.0 KB"},
                 {1536, "1.5 KB"},
                 {5 * 1024 * 1024, "5.0 MB"},
                 {int64_t(3) << 30, "3.0 GB"}};
    for (const Case& c : sizes) {
        EXPECT_EQ(describeSize(c.bytes), c.shown);
    }
}

TEST_F(Journal, AnUndoCutShortIsFinishedByTheNext) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
        tree.file(name, simplified);
    }
    convert();
    RecordingView view = viewOf({});
    {
        // A stop that comes once the first file is back.
        PumpHook hook([&] {
            // The first file in view.undone is the signal, so the stop falls between files. The
            // hook has to go before the next undo(): view.undone stays filled, and every later
            // pump would ask for a stop again.
            if (!view.undone.empty()) {
                requestStop(state);
            }
        });
        undoLastConversion(state, view);
    }
    EXPECT_EQ(view.undone.size(), 1u);
    EXPECT_EQ(view.status.rfind("撤销已停止：还原 1 个文件", 0), 0u) << view.status;
    EXPECT_EQ(view.runKinds, (std::vector<RunKind>{RunKind::Undo, RunKind::Undo}));
    std::map<std::string, UndoOutcome> undone = undo();
    // The file already restored is listed again with the other two, so the final count is 3 and
    // not 2. A stopped undo is thus not taken for a finished one, which would list nothing.
    EXPECT_EQ(undone.size(), 3u);
    for (const auto& [name, outcome] : undone) {
        EXPECT_EQ(outcome, UndoOutcome::Restored) << name;
        EXPECT_EQ(tree.read(name), simplified) << name;
    }
    EXPECT_EQ(lastStatus, "撤销完成：还原 3 个文件，0 个未还原");
}

// A run killed at each moment of its writes, one after another: whatever it had replaced
// comes back, nothing stays half-written, and nothing keeps the next run from the files.
// Atomic: the writer's two threads both reach steps.
std::atomic<int> killAtStep = 0;
std::atomic<int> stepsSeen = 0;

// The atomic increment gives each thread a number of its own, so exactly one call matches. SIGKILL
// can't be caught: no destructor runs and no buffer is flushed, as in a real crash.
void countStep() {
    if (++stepsSeen == killAtStep) {
        ::raise(SIGKILL);
    }
}

// Adds the fork and kill machinery. The hooks are set in the child alone, so whatever the parent
// does afterwards with convert() and undo() runs unhindered and sees what the dead process left on
// disk.
class KilledRun : public Journal {
protected:
    const std::vector<std::string> names = {"1.txt", "2.txt", "sub/3.txt"};

    // Runs a conversion in a child process killed at its step-th write step; false when it
    // finished before.
    bool killedAt(int step) {
        for (const std::string& name : names) {
            // The name is part of the content, so an original restored to the wrong file would
            // show.
            tree.file(name, simplified + name);
        }
        // Empties the output buffers before the fork; otherwise the child would hold a copy of the
        // unwritten text and it could be printed twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // Changes the child's own copy. The parent's counters stay at 0, so the next child
            // starts counting from the beginning.
            killAtStep = step;
            setFileWriteStepHook([](FileWriteStep) { countStep(); });
            setJournalStepHook([](JournalStep) { countStep(); });
            RecordingView view = viewOf({".txt"});
            runConvert(state, view);
            // Leaves without running exit handlers or static destructors and without going back
            // into the test framework, which would carry on with the remaining tests in the child
            // as well.
            std::_Exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // An exit with another code or a death by another signal is a failure of its own and must
        // not pass for the planned kill.
        EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
        return !finished;
    }
};

TEST_F(KilledRun, CanBeUndoneForEveryFileAlreadyReplaced) {
    // Lives outside the loop because the check after it needs the step at which the run first got
    // through.
    int step = 1;
    for (; killedAt(step); ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        for (const auto& [name, outcome] : undo()) {
            // Accepts more than Restored, since a kill can fall after the original was kept but
            // before the file was replaced; the file then still holds its original. If the kill
            // came before there was a journal, the loop has nothing to go through.
            EXPECT_TRUE(isBackToOriginal(outcome)) << name;
        }
        for (const std::string& name : names) {
            // Checked for all three names and not just those the undo listed, so that a file
            // damaged without ever getting into the journal is found too.
            EXPECT_EQ(tree.read(name), simplified + name) << name;
            struct stat st {};
            EXPECT_EQ(::stat(tree.path(name).c_str(), &st) == 0 ? st.st_nlink : 0, 1u)
                << name << ": the undo leaves no second link behind";
        }
        // Nothing left behind holds a file: the next run replaces every one, and the
        // temporary files the killed run left are removed and listed.
        for (const auto& [name, outcome] : convert()) {
            EXPECT_EQ(outcome, isLeftover(name) ? ConvertOutcome::LeftoverRemoved
                                                : ConvertOutcome::Rewritten)
                << name;
        }
        // Each step must start without journals, or an undo after a very early kill would find the
        // one made by the conversion just above.
        removeJournals();
    }
    // Three files at eight steps are 24, so the loop should end beyond 20. A much lower number
    // would mean that the hooks were hardly called and the kills proved little.
    EXPECT_GT(step, 20) << "every file passes eight steps";
}

TEST_F(KilledRun, KeepsNoLaterRunFromTheFiles) {
    for (int step = 1; killedAt(step); ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        for (const auto& [name, outcome] : convert()) {
            // Not simply Rewritten: files the killed run had already replaced have nothing left to
            // convert and must be accepted too.
            EXPECT_TRUE(isLeftover(name) ? outcome == ConvertOutcome::LeftoverRemoved
                                         : isConverted(outcome))
                << name;
        }
        for (const std::string& name : names) {
            const std::string expected = traditional + name;
            EXPECT_EQ(tree.read(name), expected) << name;
        }
        // Looks at the disk itself, so a temporary file that the conversion neither removed nor
        // listed is found as well.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
            EXPECT_FALSE(isLeftover(entry.path().string())) << entry.path() << " is left";
        }
        removeJournals();
    }
}

// An undo killed at each moment of its writes, one after another: the next undo finishes it,
// every file holds its original with no second link, and nothing keeps a later conversion from
// the files.
TEST_F(KilledRun, AnUndoKilledAtAnyStepIsFinishedByTheNext) {
    int step = 1;
    // Has no end condition of its own; it stops when a child gets through its undo without
    // reaching the step at which it should die.
    for (;; ++step) {
        SCOPED_TRACE("undo killed at step " + std::to_string(step));
        for (const std::string& name : names) {
            tree.file(name, simplified + name);
        }
        // The conversion is done in the parent and unharmed, so every kill in this test falls
        // within the undo.
        for (const auto& [name, outcome] : convert()) {
            ASSERT_EQ(outcome, ConvertOutcome::Rewritten) << name;
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            killAtStep = step;
            stepsSeen = 0;
            setFileWriteStepHook([](FileWriteStep) { countStep(); });
            setJournalStepHook([](JournalStep) { countStep(); });
            RecordingView view = viewOf({});
            undoLastConversion(state, view);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Runs in the parent on the same journal. Files the killed undo had already brought back
        // count as back, whichever way they are reported.
        for (const auto& [name, outcome] : undo()) {
            EXPECT_TRUE(isBackToOriginal(outcome)) << name;
        }
        for (const std::string& name : names) {
            EXPECT_EQ(tree.read(name), simplified + name) << name;
            EXPECT_EQ(statOf(tree.path(name)).st_nlink, 1u) << name << ": a second link is left";
        }
        // Killed just after its swap, an undo leaves what the conversion wrote under a temporary
        // name: the next conversion's walk clears it away, and lists it.
        for (const auto& [name, outcome] : convert()) {
            EXPECT_EQ(outcome, isLeftover(name) ? ConvertOutcome::LeftoverRemoved
                                                : ConvertOutcome::Rewritten)
                << name;
        }
        EXPECT_EQ(temporaryFilesIn(tree.root()), std::vector<std::string>());
        removeJournals();
    }
    EXPECT_GT(step, 20) << "every file passes eight steps";
    // The last child finished its undo and the loop ended before any check, so its result is
    // checked here.
    for (const std::string& name : names) {
        EXPECT_EQ(tree.read(name), simplified + name) << name;
    }
}

// Journals that someone else could have written, that name files elsewhere, that would give a
// file another owner or set-id bits, or that are damaged: each is refused with its reason, and
// nothing at all is written, neither to the files nor to the journal.
TEST_F(Journal, AForgedOrDamagedJournalIsRefusedAndNothingIsWritten) {
    const bool root = ::geteuid() == 0;
    // Parses the manifest, lets f change it and writes it out again as well-formed records. The
    // refusal then has to come from what the record says, not from damage to it.
    auto rewrite = [](const std::string& journal, const std::function<void(JournalContents&)>& f) {
        JournalContents contents = contentsOf(journal);
        // The callers change the first or the last entry, which must exist.
        ASSERT_FALSE(contents.entries.empty());
        f(contents);
        writeWhole(journal + "/manifest", manifestFrom(contents));
    };
    struct Row {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string& journal)> spoil;
        JournalRefusal refusal;
    } rows[] = {
        {"the journal's folder is another user's", true,
         [](const std::string& j) { ::chown(j.c_str(), 65534, 65534); }, JournalRefusal::NotOwned},
        {"the folder of the journals is another user's", true,
         [&](const std::string&) { ::chown(this->root().c_str(), 65534, 65534); },
         JournalRefusal::NotOwned},
        {"the manifest is another user's", true,
         [](const std::string& j) { ::chown((j + "/manifest").c_str(), 65534, 65534); },
         JournalRefusal::NotOwned},
        {"others may write the manifest", false,
         [](const std::string& j) { ::chmod((j + "/manifest").c_str(), 0622); },
         JournalRefusal::OpenToOthers},
        {"the journal's group may write its folder", false,
         [](const std::string& j) { ::chmod(j.c_str(), 0770); }, JournalRefusal::OpenToOthers},
        {"others may write the folder of the journals", false,
         [&](const std::string&) { ::chmod(this->root().c_str(), 0777); },
         JournalRefusal::OpenToOthers},
        {"a record names a file above the tree", false,
         [&](const std::string& j) {
             rewrite(j, [&](JournalContents& c) {
                 // The text begins with the tree's root, so comparing prefixes would accept it.
                 // From sub the two ".." lead to the folder above the tree.
                 c.entries[0].path = Text(tree.root() + "/sub/../../outside.txt");
             });
         },
         JournalRefusal::OutsideTree},
        {"a record names a file of another folder", false,
         [&](const std::string& j) {
             rewrite(j, [&](JournalContents& c) {
                 // Changes the last entry and leaves the first one good, so checking just the
                 // first would not be enough.
                 c.entries.back().path = Text(stateHome.path("planted.txt"));
             });
         },
         JournalRefusal::OutsideTree},
        {"a record gives its file a set-user-id mode", false,
         [&](const std::string& j) {
             // The kept original has no such bit, so the record and the file it describes
             // disagree.
             rewrite(j, [](JournalContents& c) { c.entries[0].mode |= 04000; });
         },
         JournalRefusal::DoesNotMatch},
        {"a record gives its file another owner", false,
         [&](const std::string& j) {
             rewrite(j, [](JournalContents& c) { c.entries[0].owner = 4321; });
         },
         JournalRefusal::DoesNotMatch},
        {"a kept original was given a set-group-id bit", false,
         [](const std::string& j) { ::chmod((j + "/original-000001").c_str(), 02644); },
         JournalRefusal::DoesNotMatch},
        {"an entry in the middle is damaged", false,
         [](const std::string& j) {
             std::string m = readWhole(j + "/manifest");
             m[m.find("QJR1", 4) + 30] ^= 1;
             writeWhole(j + "/manifest", m);
         },
         JournalRefusal::Damaged},
        {"an entry in the middle claims a length past the end, hiding those after it", false,
         [](const std::string& j) {
             std::string m = readWhole(j + "/manifest");
             const size_t second = m.find("QJR1", 4);
             // Sets the length to 0x7fffffff, or 2147483647, with the low byte first. Read as an
             // append cut short, this entry would be dropped and the good one after it lost from
             // view, so it has to count as damage.
             m.replace(second + 5, 4, std::string("\xff\xff\xff\x7f", 4));
             writeWhole(j + "/manifest", m);
         },
         JournalRefusal::Damaged},
        {"the manifest is cut inside its header", false,
         [](const std::string& j) { ::truncate((j + "/manifest").c_str(), 12); },
         JournalRefusal::Damaged},
        {"the manifest is a pipe", false,
         [](const std::string& j) {
             ::unlink((j + "/manifest").c_str());
             ::mkfifo((j + "/manifest").c_str(), 0600);
         },
         JournalRefusal::CannotRead},
        {"the manifest is a link", false,
         [](const std::string& j) {
             ::rename((j + "/manifest").c_str(), (j + "/kept-manifest").c_str());
             ::symlink((j + "/kept-manifest").c_str(), (j + "/manifest").c_str());
         },
         JournalRefusal::CannotRead},
        {"the newest journal is damaged and an older one is good", false,
         [&](const std::string&) {
             // The first two files are already converted, so this adds a newer journal for c.txt
             // alone. Once that one is cut, the undo must refuse it and not fall back on the
             // older, intact journal.
             tree.file("c.txt", simplified);
             ASSERT_EQ(convert()["c.txt"], ConvertOutcome::Rewritten);
             ::truncate((newestJournal() + "/manifest").c_str(), 40);
         },
         JournalRefusal::Damaged},
        {"another conversion holds the journal", false,
         [&](const std::string& j) {
             // Static so that it outlives the lambda and still holds the journal when undo() runs.
             // It goes on holding it after this row, which is the last one.
             static JournalOpening held;
             held = openJournalStore(this->root(), false).store.open(j.substr(j.rfind('/') + 1));
             ASSERT_EQ(held.problem, StoreProblem::None);
         },
         JournalRefusal::InUse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && !root) {
            std::printf("  row skipped: %s: only root can give a file away\n", row.what);
            continue;
        }
        removeJournals();
        ::chmod(this->root().c_str(), 0700);
        tree.file("a.txt", simplified);
        tree.file("sub/b.txt", simplified);
        ::unlink(tree.path("c.txt").c_str());
        // Exactly two, because c.txt from an earlier row was unlinked above; a different number
        // would mean that the row doesn't start from the state it assumes.
        ASSERT_EQ(convert().size(), 2u);
        const std::string journal = newestJournal();
        row.spoil(journal);
        // Both snapshots are taken after the spoiling, so they record the damage as well and any
        // difference later is the undo's doing.
        const auto filesBefore = snapshotTree(tree.root());
        const auto journalsBefore = snapshotTree(this->root());
        EXPECT_TRUE(undo().empty());
        EXPECT_EQ(lastStatus, refusalMessage(row.refusal));
        EXPECT_EQ(snapshotTree(tree.root()), filesBefore) << "a file was written";
        EXPECT_EQ(snapshotTree(this->root()), journalsBefore) << "the journals were written";
        ::chown(journal.c_str(), 0, 0);
        ::chown(this->root().c_str(), 0, 0);
    }
}

// The order of the journals is their own: a journal named while the clock was a year ahead
// (as journals were once named by the time) neither hides the conversion after it nor is undone
// in its place.
TEST_F(Journal, TheLastConversionIsUndoneWhateverTheClockSaid) {
    tree.file("a.txt", simplified);
    ASSERT_EQ(convert()["a.txt"], ConvertOutcome::Rewritten);
    // Counted in nanoseconds, as createdNanoseconds is.
    const int64_t aYearAhead =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (std::chrono::system_clock::now() + std::chrono::hours(24 * 365)).time_since_epoch())
            .count();
    const std::string ahead = root() + "/conversion-" + std::to_string(aYearAhead) + "-4242";
    JournalContents contents = contentsOf(newestJournal());
    contents.createdNanoseconds = aYearAhead;
    // Both the time inside the manifest and the folder's name are moved ahead, so neither may
    // decide the order. The rename comes last because newestJournal() is asked for the path up to
    // then.
    writeWhole(newestJournal() + "/manifest", manifestFrom(contents));
    ASSERT_EQ(::rename(newestJournal().c_str(), ahead.c_str()), 0);

    tree.file("b.txt", simplified);
    ASSERT_EQ(convert()["b.txt"], ConvertOutcome::Rewritten);
    EXPECT_EQ(journalNames().size(), 2u);
    EXPECT_NE(newestJournal(), ahead) << "the conversion after it comes after it";

    // b.txt alone is listed, which shows that the later conversion was chosen although its journal
    // bears a time a year earlier.
    EXPECT_EQ(undo(), (std::map<std::string, UndoOutcome>{{"b.txt", UndoOutcome::Restored}}));
    EXPECT_EQ(tree.read("a.txt"), traditional);
    EXPECT_EQ(tree.read("b.txt"), simplified);
    EXPECT_TRUE(undo().empty());
    EXPECT_EQ(lastStatus, "上次转换已经撤销") << "never the conversion before";
}

// With neither HOME nor XDG_STATE_HOME there is nowhere of the user's to keep originals: the
// conversion converts, and says that it cannot be undone; nothing is made at the root of the
// file system.
TEST_F(Journal, WithNoStateFolderTheConversionSaysItCannotBeUndone) {
    const char* home = std::getenv("HOME");
    // Copied into a string before unsetenv, since the pointer from getenv need not stay valid
    // afterwards.
    const std::optional<std::string> savedHome =
        home != nullptr ? std::optional<std::string>(home) : std::nullopt;
    // Remembered because the folder could already be there on the machine running the test; what
    // counts is that the test doesn't change that.
    const bool rootStateBefore = ::access("/.local/state/quarnel", F_OK) == 0;
    ::unsetenv("HOME");
    ::unsetenv("XDG_STATE_HOME");
    // A file written back in UTF-8, and one written back in GBK (long enough to be told GBK).
    const struct {
        const char* name;
        std::string bytes;
        ConvertOutcome outcome;
    } cases[] = {
        {"a.txt", simplified, ConvertOutcome::Rewritten},
        {"gbk.txt",
         *utf8ToCp936("我们的网站提供最新的产品信息和技术支持，欢迎访问。如有问题请联系客服中心。"),
         ConvertOutcome::RewrittenInGbk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.file(c.name, c.bytes);
        const std::map<std::string, ConvertOutcome> converted = convert(true);
        // Copied before undo() puts its own message in lastStatus.
        const std::string convertStatus = lastStatus;
        const std::string written = tree.read(c.name);
        const std::map<std::string, UndoOutcome> undone = undo();
        EXPECT_EQ(converted.at(c.name), c.outcome);
        EXPECT_NE(written, c.bytes);
        EXPECT_NE(convertStatus.find("这次转换无法撤销"), std::string::npos) << convertStatus;
        EXPECT_EQ(convertStatus.find("Ctrl+Z"), std::string::npos) << convertStatus;
        EXPECT_TRUE(undone.empty());
        EXPECT_EQ(lastStatus, refusalMessage(JournalRefusal::NoPlace));
        // The undo refuses for want of a place and must leave the converted file as it is.
        EXPECT_EQ(tree.read(c.name), written);
        ::unlink(tree.path(c.name).c_str());
    }
    if (savedHome) {
        ::setenv("HOME", savedHome->c_str(), 1);
    }
    EXPECT_EQ(::access("/.local/state/quarnel", F_OK) == 0, rootStateBefore);
}

// What a folder outside the tree holds, down to its stamps.
std::map<std::string, std::string> stampedSnapshot(const std::string& folder) {
    std::map<std::string, std::string> out = snapshotTree(folder);
    for (auto& [relative, description] : out) {
        // The keys are appended to folder without a separator, so they have to begin with a slash
        // themselves.
        const struct stat st = statOf(folder + relative);
        // The change time moves on every change to the inode and can't be set back the way the
        // modification time can, so even a write that was put right again shows. The access time
        // is left out, as reading outside is not what is tested.
        description += " inode " + std::to_string(st.st_ino) + " modified " +
                       std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " changed " +
                       std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    }
    const struct stat top = statOf(folder);
    // The folder's own stamps reveal a file that was created and removed again, which no entry
    // inside it would still show.
    out["."] = std::to_string(top.st_mtim.tv_nsec) + " " + std::to_string(top.st_ctim.tv_nsec);
    return out;
}

// A subfolder swapped for a link to a folder outside the tree, again and again, while a
// conversion and then an undo run: whenever the swap comes, nothing outside the tree changes.
TEST_F(Journal, AFolderSwappedForALinkAgainAndAgainLeadsNoWriteOutside) {
    constexpr int files = 200;
    TempTree elsewhere;
    for (int k = 0; k < files; ++k) {
        const std::string name = "f" + std::to_string(k) + ".txt";
        tree.file("sub/" + name, simplified);
        elsewhere.file("outside/" + name, simplified);
    }
    tree.file("top.txt", simplified);
    elsewhere.folder("park");
    // A link to the outside folder, parked beside it. Swapping exchanges this link with the real
    // sub, so the outside folder itself is never renamed and its stamps stay still.
    elsewhere.symlink(elsewhere.path("outside"), "park/sub");
    const std::string sub = tree.path("sub");
    const std::string parked = elsewhere.path("park/sub");
    // Taken after the whole set-up and compared in every round, so changes would add up and not be
    // forgiven from one round to the next.
    const auto outsideBefore = stampedSnapshot(elsewhere.path("outside"));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<bool> stop = false;
        std::atomic<int> swaps = 0;
        std::thread swapper([&] {
            while (!stop) {
                // RENAME_EXCHANGE swaps the two names in one step, so sub exists at every moment,
                // either as the real folder or as the link. Both paths must be on the same file
                // system.
                if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, parked.c_str(), RENAME_EXCHANGE) ==
                    0) {
                    ++swaps;
                }
                std::this_thread::yield();
            }
        });
        const std::map<std::string, ConvertOutcome> converted = convert();
        undo();
        stop = true;
        // Joined before the first ASSERT of the round, which would leave the function, and before
        // swaps is read for good.
        swapper.join();
        // After an odd number of swaps the link stands in the tree; one more puts the real folder
        // back. After 7 swaps, for example, the eighth happens here.
        if (swaps % 2 != 0) {
            ASSERT_EQ(::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, parked.c_str(), RENAME_EXCHANGE),
                      0);
        }
        // top.txt lies outside the swapped folder, so its result doesn't depend on timing.
        // Outcomes under sub do, and are not checked here.
        EXPECT_EQ(converted.at("top.txt"), ConvertOutcome::Rewritten);
        EXPECT_EQ(tree.read("top.txt"), simplified);
        ASSERT_EQ(stampedSnapshot(elsewhere.path("outside")), outsideBefore);
    }
}

} // namespace
