// The journals' storage on disk: a root private to the user, journals numbered in the order
// they begin, records appended whole or not at all, originals kept as links or as copies with
// their access, and nothing trusted that someone else could have written.
#include "JournalStore.h"
#include "FileChecks.h"
#include "Sha256.h"
#include "TempTree.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace quarnel;

namespace {

using namespace std::literals;

// Looks at the name itself, not through a link, and keeps the set-id and sticky bits along with
// the permissions. A name that cannot be looked up gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Reads the extended attributes into a map, so two files compare equal whatever order the file
// system lists them in. If the listing fails, size is -1, the loop does not run and the map is
// empty; a value that cannot be read is stored as an empty string.
std::map<std::string, std::string> attributesOf(const std::string& path) {
    std::map<std::string, std::string> out;
    char names[4096];
    const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size;) {
        const std::string name = names + at;
        // The names come back to back, each ended by a zero byte: after "user.origin", 11
        // characters, the next one starts 12 bytes on.
        at += static_cast<ssize_t>(name.size()) + 1;
        char value[4096];
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        out[name] = std::string(value, length > 0 ? static_cast<size_t>(length) : 0);
    }
    return out;
}

// Keeps the order in which the store lists its journals, which the tests compare along with the
// names.
std::vector<std::string> namesOf(const JournalStore& store) {
    std::vector<std::string> names;
    for (const JournalListing& j : store.list()) {
        names.push_back(j.name);
    }
    return names;
}

std::string hex(const Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        // The high half of the byte comes first: 0xba gives "b" and then "a".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first padding block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // The length stands for the case in a failure message, as one of the inputs is a million
        // bytes long.
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(hex(sha256(c.data)), c.digest);
    }
}

// Each row gets a tree of its own, prepares what stands at the root's path and then opens the
// store there. A refused root must give a store that is not open.
TEST(JournalStore, TheRootIsTheUsersOwnAndPrivate) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void(TempTree&)> make; // the state home is t's root
        bool create;
        StoreProblem problem;
        mode_t mode; // the root's afterwards, when it opened
    } cases[] = {
        {"missing, made with the folders above it", [](TempTree& t) { ::rmdir(t.root().c_str()); },
         true, StoreProblem::None, 0700},
        {"missing, and only looked for", [](TempTree&) {}, false, StoreProblem::Missing, 0},
        {"made by someone careless", [](TempTree& t) { t.folder("quarnel"); }, true,
         StoreProblem::None, 0700},
        {"open to others",
         [](TempTree& t) {
             // The chmod sets the bits exactly; a mode given when the folder is made would first
             // be cut by the umask.
             t.folder("quarnel");
             ::chmod(t.path("quarnel").c_str(), 0777);
         },
         true, StoreProblem::OpenToOthers, 0},
        {"its group may write it",
         [](TempTree& t) {
             // Here the store is only looked for, so the refusal of a writable root does not
             // depend on being asked to create one.
             t.folder("quarnel");
             ::chmod(t.path("quarnel").c_str(), 0770);
         },
         false, StoreProblem::OpenToOthers, 0},
        {"a file", [](TempTree& t) { t.file("quarnel", "x"); }, true, StoreProblem::NotAFolder, 0},
        {"a link to a folder of the user's",
         [](TempTree& t) {
             // The folder behind the link would pass by itself, being the user's own with mode
             // 0700, so the refusal can only come from the link.
             t.folder("real");
             ::chmod(t.path("real").c_str(), 0700);
             t.symlink(t.path("real"), "quarnel");
         },
         true, StoreProblem::NotAFolder, 0},
        {"another user's",
         [](TempTree& t) {
             // The mode is the one a good root has, which leaves the owner as the only thing
             // wrong.
             t.folder("quarnel");
             ::chmod(t.path("quarnel").c_str(), 0700);
             ::chown(t.path("quarnel").c_str(), 65534, 65534);
         },
         true, StoreProblem::NotOwned, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) == "another user's" && !root) {
            continue; // only root can give a folder away
        }
        TempTree t;
        c.make(t);
        const std::string path = t.path("quarnel");
        const StoreOpening opening = openJournalStore(path, c.create);
        EXPECT_EQ(opening.problem, c.problem);
        EXPECT_EQ(opening.store.isOpen(), c.problem == StoreProblem::None);
        // The mode is compared for opened roots only, so the 0 in the refused rows stands for
        // nothing.
        if (c.problem == StoreProblem::None) {
            EXPECT_EQ(modeOf(path), c.mode);
        }
        ::mkdir(t.root().c_str(), 0700); // for the tree's own removal
    }
    TempTree t;
    // Neither a nor a/b exists yet: both are made on the way to the root, and both must come out
    // as private as the root itself.
    EXPECT_EQ(openJournalStore(t.path("a/b/quarnel"), true).problem, StoreProblem::None);
    EXPECT_EQ(modeOf(t.path("a")), 0700u) << "the state home is made private";
    EXPECT_EQ(modeOf(t.path("a/b")), 0700u);
    // An empty path is answered with a problem of its own even when creating is allowed.
    EXPECT_EQ(openJournalStore("", true).problem, StoreProblem::NoPlace);
}

TEST(JournalStore, JournalsAreNumberedInTheOrderTheyBegin) {
    TempTree t;
    StoreOpening opening = openJournalStore(t.path("quarnel"), true);
    ASSERT_EQ(opening.problem, StoreProblem::None);
    JournalStore& store = opening.store;
    std::vector<std::string> made;
    for (int k = 0; k < 3; ++k) {
        JournalOpening j = store.create("first record " + std::to_string(k));
        ASSERT_EQ(j.problem, StoreProblem::None);
        made.push_back(j.journal.name());
        // What create is given is the whole manifest at first, with nothing put before or after
        // it.
        EXPECT_EQ(j.journal.readManifest(), "first record " + std::to_string(k));
    }
    EXPECT_EQ(namesOf(store), made);
    // Named by a clock a year ahead, as journals once were: the next one still comes after.
    t.folder("quarnel/conversion-01800000000000000000-4242");
    // Two folders that are no journals: one lacks the prefix, the other has it but no number after
    // it. With the three made above, the planted journal and the next one, five remain to be
    // listed.
    t.folder("quarnel/notes");
    t.folder("quarnel/conversion-x");
    JournalOpening next = store.create("after");
    ASSERT_EQ(next.problem, StoreProblem::None);
    const std::vector<JournalListing> listed = store.list();
    ASSERT_EQ(listed.size(), 5u) << "only journals are listed";
    EXPECT_EQ(listed[3].name, "conversion-01800000000000000000-4242");
    EXPECT_EQ(listed[4].name, next.journal.name());
    // The new number is one above the highest in the folder, here 1800000000000000001, so the
    // order holds even when the clock is behind an earlier name.
    EXPECT_EQ(listed[4].sequence, listed[3].sequence + 1);
}

TEST(JournalStore, ConversionsBegunAtOnceNeverShareAJournal) {
    TempTree t;
    ASSERT_EQ(openJournalStore(t.path("quarnel"), true).problem, StoreProblem::None);
    constexpr int processes = 4;
    constexpr int each = 10;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Each child opens the store for itself, as separate runs would, so the only thing
            // they share is the folder on disk.
            StoreOpening opening = openJournalStore(t.path("quarnel"), false);
            int made = 0;
            for (int k = 0; k < each; ++k) {
                // The comparison adds 1 for a journal made and 0 for a refusal, so a single
                // failure among the ten turns into exit status 1.
                made += opening.store.create(std::to_string(p) + "/" + std::to_string(k)).problem ==
                        StoreProblem::None;
            }
            // The child ends here without running destructors. If it went on, it would leave the
            // test body and its copy of the tree would remove the folder its siblings still write
            // to.
            std::_Exit(made == each ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    StoreOpening opening = openJournalStore(t.path("quarnel"), false);
    // A set, so that a record found in two journals counts once. Every child writes "p/k" with its
    // own p and k, which makes 4 * 10 = 40 different records; fewer would mean a journal was
    // shared or lost.
    std::set<std::string> records;
    for (const JournalListing& j : opening.store.list()) {
        // A journal that does not open or cannot be read shows up as "?", which is checked for
        // separately below.
        records.insert(opening.store.open(j.name).journal.readManifest().value_or("?"));
    }
    EXPECT_EQ(records.size(), size_t{processes * each}) << "each journal holds one first record";
    EXPECT_EQ(records.count("?"), 0u);
}

TEST(JournalStore, ARecordIsAppendedWholeOrNotAtAll) {
    TempTree t;
    // In a child, because the file size limit and the ignored signal hold for the whole process,
    // and a hard limit once lowered cannot be raised again without privileges.
    report(runInChild([&]() -> std::string {
        StoreOpening opening = openJournalStore(t.path("quarnel"), true);
        JournalOpening j = opening.store.create("header");
        std::string verdict;
        expect(verdict, j.journal.append("one"), "a first append failed");
        // The file may grow by ten bytes more, so the next record is cut short by the kernel.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write that starts at the limit fails with an error instead of
        // ending the process, so append gets the chance to undo its part.
        struct rlimit limit {};
        // The manifest holds "header" and "one", 6 + 3 = 9 bytes, so the limit is 19. Of the 100
        // bytes that follow, the kernel takes ten.
        limit.rlim_cur = limit.rlim_max = 9 + 10;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return "skip: " + why("setrlimit");
        }
        expect(verdict, !j.journal.append(std::string(100, 'r')), "the long record was appended");
        // The ten bytes that went in must be cut off again, leaving the nine from before.
        expect(verdict, j.journal.readManifest() == "headerone", "a part of the record stayed");
        // This brings the file to 12 bytes, within the 19. Had the ten stayed, the file would
        // stand at its limit and this append would fail.
        expect(verdict, j.journal.append("two"), "the next record was refused");
        expect(verdict, j.journal.readManifest() == "headeronetwo", "records lost");
        return verdict;
    }));
}

TEST(JournalStore, KeepsAnOriginalAsALinkOrAsACopyWithItsAccess) {
    const bool root = ::geteuid() == 0;
    TempTree t;
    t.file("site/f.txt", "original bytes");
    const std::string path = t.path("site/f.txt");
    ::chmod(path.c_str(), 0640);
    // Only root may give the file to another owner. For other users the comparison of owner and
    // group below runs with their own ids.
    if (root) {
        ::chown(path.c_str(), 4321, 8765);
    }
    ::setxattr(path.c_str(), "user.origin", "site", 4, 0);
    (void)std::system(("setfacl -m u:nobody:r " + path + " 2>/dev/null").c_str());
    // The first stamp is the access time, the second the modification time. Their nanoseconds
    // differ, so a copy that took one for the other would be noticed.
    const struct timespec stamps[2] = {{1'600'000'000, 5}, {1'600'000'000, 777}};
    ::utimensat(AT_FDCWD, path.c_str(), stamps, 0);
    const FolderOpening site = openFolder(Text(t.path("site")));
    // Status and attributes are read after all the changes above, as they are what the copy is
    // measured against. If setfacl is not installed or ACLs are not supported, both sides simply
    // lack that entry.
    const FileStatus status = *statusAt(site.folder, "f.txt");
    const auto attributes = attributesOf(path);

    StoreOpening opening = openJournalStore(t.path("quarnel"), true);
    JournalOpening j = opening.store.create("header");
    JournalFolder& journal = j.journal;
    // Passed to keep to judge the bytes; when it says no, the original is not kept.
    auto isOriginal = [](std::string_view bytes) { return bytes == "original bytes"; };
    EXPECT_EQ(
        journal.keep(site.folder, "f.txt", status, "linked", KeepMethod::LinkOrCopy, isOriginal),
        KeepResult::Kept);
    EXPECT_EQ(journal.statusOf("linked")->identity, status.identity) << "the file itself";
    EXPECT_EQ(
        journal.keep(site.folder, "f.txt", status, "copied", KeepMethod::CopyOnly, isOriginal),
        KeepResult::Kept);
    EXPECT_TRUE(journal.sync());
    const std::string copy = t.path("quarnel/" + journal.name() + "/copied");
    const FileStatus copied = *journal.statusOf("copied");
    // A different inode shows that this is a real copy, which later writes to the original cannot
    // reach.
    EXPECT_NE(copied.identity, status.identity);
    EXPECT_EQ(fileContent(copy), "original bytes");
    // The ACL does not alter these bits: the entry for nobody and the group's own both grant only
    // reading, so the mask is r, which is what 0640 shows for the group.
    EXPECT_EQ(copied.permissions(), 0640u);
    EXPECT_EQ(copied.owner, status.owner);
    EXPECT_EQ(copied.group, status.group);
    EXPECT_EQ(copied.modified.tv_sec, status.modified.tv_sec);
    EXPECT_EQ(copied.modified.tv_nsec, status.modified.tv_nsec);
    EXPECT_EQ(attributesOf(copy), attributes) << "ACLs and extended attributes";
    // The link shares its file's room; the copy and the manifest hold their own.
    const int64_t space = journal.space();
    EXPECT_GT(space, 0);
    // Up to 12,288 bytes pass, three blocks of 4096.
    EXPECT_LT(space, 3 * 4096 + 1);

    // Bytes that are not the original's, or another file under the name: nothing is kept.
    EXPECT_EQ(journal.keep(site.folder, "f.txt", status, "changed", KeepMethod::CopyOnly,
                           [](std::string_view) { return false; }),
              KeepResult::ChangedMeanwhile);
    // The same bytes in another file: the check of the content would accept them, so only the
    // identity in status can tell that f.txt was meant.
    t.file("site/g.txt", "original bytes");
    EXPECT_EQ(
        journal.keep(site.folder, "g.txt", status, "other", KeepMethod::LinkOrCopy, isOriginal),
        KeepResult::ChangedMeanwhile);
    EXPECT_EQ(
        journal.keep(site.folder, "g.txt", status, "other copy", KeepMethod::CopyOnly, isOriginal),
        KeepResult::ChangedMeanwhile);
    // A refused copy must not leave its name behind in the journal either.
    EXPECT_FALSE(journal.statusOf("changed").has_value());
    EXPECT_FALSE(journal.statusOf("other copy").has_value());

    // A second link of the file it names goes; a copy, or a link of another file, stays.
    journal.releaseIfLinkOf("copied", Text(path));
    // g.txt has the same content as the link but is another file, so the link stays. What counts
    // is the identity, not the bytes.
    journal.releaseIfLinkOf("linked", Text(t.path("site/g.txt")));
    EXPECT_TRUE(journal.statusOf("linked").has_value());
    journal.releaseIfLinkOf("linked", Text(path));
    EXPECT_FALSE(journal.statusOf("linked").has_value());
    EXPECT_TRUE(journal.statusOf("copied").has_value());
}

TEST(JournalStore, OpensOnlyWhatNoOneElseCouldHaveWrittenAndNothingInUse) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        // Gets the journal's folder and changes it after the journal was let go, so that opening
        // it again meets the change.
        std::function<void(const std::string& folder)> spoil;
        StoreProblem problem;
    } cases[] = {
        {"as made", false, [](const std::string&) {}, StoreProblem::None},
        {"a manifest others may read", false,
         [](const std::string& f) { ::chmod((f + "/manifest").c_str(), 0644); },
         StoreProblem::None},
        {"a manifest others may write", false,
         [](const std::string& f) { ::chmod((f + "/manifest").c_str(), 0666); },
         StoreProblem::OpenToOthers},
        {"a folder its group may write", false,
         [](const std::string& f) { ::chmod(f.c_str(), 0770); }, StoreProblem::OpenToOthers},
        {"another user's folder", true,
         [](const std::string& f) { ::chown(f.c_str(), 65534, 65534); }, StoreProblem::NotOwned},
        {"another user's manifest", true,
         [](const std::string& f) { ::chown((f + "/manifest").c_str(), 65534, 65534); },
         StoreProblem::NotOwned},
        {"no manifest", false, [](const std::string& f) { ::unlink((f + "/manifest").c_str()); },
         StoreProblem::Missing},
        {"a pipe for a manifest, which is not waited on", false,
         [](const std::string& f) {
             ::unlink((f + "/manifest").c_str());
             ::mkfifo((f + "/manifest").c_str(), 0600);
         },
         StoreProblem::NotAFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            continue;
        }
        TempTree t;
        StoreOpening opening = openJournalStore(t.path("quarnel"), true);
        std::string name;
        {
            // Lives only to the end of this block. The journal is held as long as the object
            // exists, and without the block each row would answer InUse instead of its own
            // problem.
            JournalOpening made = opening.store.create("header");
            name = made.journal.name();
            // The hold counts within the same process too, not only against other ones.
            EXPECT_EQ(opening.store.open(name).problem, StoreProblem::InUse)
                << "held while it is written";
        }
        c.spoil(t.path("quarnel/" + name));
        const JournalOpening j = opening.store.open(name);
        EXPECT_EQ(j.problem, c.problem);
        EXPECT_EQ(j.journal.isOpen(), c.problem == StoreProblem::None);
        if (c.problem == StoreProblem::None) {
            EXPECT_EQ(j.journal.readManifest(), "header");
        }
    }
}

TEST(JournalStore, PrunesAllButTheNewestAndLeavesAJournalInUse) {
    TempTree t;
    StoreOpening opening = openJournalStore(t.path("quarnel"), true);
    JournalStore& store = opening.store;
    std::vector<std::string> made;
    JournalOpening held;
    for (int k = 0; k < 6; ++k) {
        JournalOpening j = store.create("header");
        // The name is taken before the journal may be moved away below.
        made.push_back(j.journal.name());
        if (k == 1) {
            // Outlives its round, while the other journals are let go when theirs ends, so this is
            // the only one in use when pruning starts.
            held = std::move(j);
        }
    }
    store.prune(2);
    // Of six, the two newest stay and 0, 2 and 3 go. Journal 1 is older than those two but held,
    // so it stays in addition to them.
    EXPECT_EQ(namesOf(store), (std::vector<std::string>{made[1], made[4], made[5]}));
    // Assigning an empty opening lets the held journal go, which the next prune needs in order to
    // remove it.
    held = JournalOpening();
    store.prune(0);
    EXPECT_TRUE(store.list().empty());
    // Looks at the folder itself, not at the store's list, so a stray file that is no journal
    // would be found as well.
    EXPECT_TRUE(snapshotTree(t.path("quarnel")).empty()) << "nothing of the journals is left";
}

} // namespace
