#include "FolderWalk.h"
#include "AppState.h"
#include "EventPump.h"
#include "OpenDescriptors.h"
#include "TempTree.h"
#include "WalkPaths.h"

#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace quarnel;

namespace {

// For trees where the enumeration order is up to the file system and only membership matters.
std::set<std::string> asSet(const std::vector<std::string>& paths) {
    return {paths.begin(), paths.end()};
}

// The order the walk must give, worked out independently from readdir: a folder's regular
// files in enumeration order, then each real subfolder's whole walk in enumeration order.
void expectedOrder(const std::string& folder, std::vector<std::string>& out) {
    // Kept apart so that files can go out before any subfolder is entered, although readdir mixes
    // the two.
    std::vector<std::string> files;
    std::vector<std::string> folders;
    // A folder that cannot be opened adds nothing and is no error.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        struct stat st {};
        // lstat describes a link itself, so a link is neither a regular file nor a folder below
        // and drops out. Without the check for "." and ".." the recursion would never end.
        if (name == "." || name == ".." || ::lstat((folder + "/" + name).c_str(), &st) != 0) {
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            files.push_back(folder + "/" + name);
        } else if (S_ISDIR(st.st_mode)) {
            folders.push_back(folder + "/" + name);
        }
    }
    ::closedir(dir);
    out.insert(out.end(), files.begin(), files.end());
    // Reached after closedir, so the recursion holds no enumeration open, however deep the tree
    // is.
    for (const std::string& sub : folders) {
        expectedOrder(sub, out);
    }
}

TEST(FolderWalk, DesignedOrderAndOddNames) {
    TempTree tree;
    tree.file("a.txt", "a");
    tree.file("b.js", "b");
    tree.file("S/c.css");
    tree.file("S/T/d.py");
    tree.file("U/e.htm");
    tree.file("noextension");
    tree.file(".hidden");
    tree.file(".hiddenfolder/f.php");
    tree.file("\xD6\xD0\xCE\xC4.txt", "\xD6\xD0");        // a GBK name
    tree.file("\xFF\xFE\x80.htm");                        // not UTF-8 at all
    tree.file("line\nbreak.txt");                         // a newline in the name
    tree.file("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.cs"); // Korean
    tree.file("\xF0\x9F\x98\x80.py");                     // an emoji
    // 0x5C is the backslash in ASCII; code that took it for a separator would split this name in
    // two.
    tree.file("\xD6\xD0\xCE\xC4/\x95\x5C.txt");           // a second byte 0x5C in a name
    tree.folder("empty");

    // Links to folders, which neither the walk nor its reading ahead may enter.
    tree.symlink(tree.root(), "S/T/to-root");
    // Leads from U to the folder above the tree's root, so following it would list files that are
    // not the test's own.
    tree.symlink("../..", "U/up");
    tree.symlink("/", "to-the-top");

    std::vector<std::string> expected;
    expectedOrder(tree.root(), expected);
    // Pins the reference itself: one path for each of the 14 files made above. Without it, two
    // empty lists would agree as well.
    ASSERT_EQ(expected.size(), 14u);
    // Reading folders ahead only changes what is in memory: the list is the same, whether it
    // runs from the start, never, or as a search starts it.
    for (ReadAhead readAhead : {ReadAhead::WhenCold, ReadAhead::Always, ReadAhead::Never}) {
        SCOPED_TRACE(static_cast<int>(readAhead));
        EXPECT_EQ(walkPaths(tree.root(), readAhead), expected);
        // The same expected strings, so the extra separator must not show up as "//" in the paths.
        EXPECT_EQ(walkPaths(tree.root() + "/", readAhead), expected)
            << "a trailing separator walks alike";
    }
}

// The expected order is written by hand and needs no readdir, since no folder here holds more than
// one file. The files are made deepest first, so a walk in order of creation would fail.
TEST(FolderWalk, OwnFilesBeforeSubfoldersAtEveryLevel) {
    TempTree tree;
    tree.file("S/T/d.py");
    tree.file("S/c.css");
    tree.file("a.txt");
    std::vector<std::string> paths = walkPaths(tree.root());
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], tree.path("a.txt"));
    EXPECT_EQ(paths[1], tree.path("S/c.css"));
    EXPECT_EQ(paths[2], tree.path("S/T/d.py"));
}

TEST(FolderWalk, NothingToList) {
    TempTree tree;
    tree.folder("empty");
    tree.folder("only/folders/here");
    struct Case {
        const char* why;
        std::string folder;
    } cases[] = {
        {"an empty folder", tree.path("empty")},
        {"folders without files", tree.path("only")},
        {"a missing folder", tree.path("missing")},
        {"a file given as the folder", "/etc/hostname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(walkPaths(c.folder).empty());
    }
}

TEST(FolderWalk, ListsOnlyRegularFilesInsideTheFolder) {
    TempTree outside;
    outside.file("secret.txt");
    TempTree tree;
    tree.file("plain.txt", "x");
    tree.file("sub/inner.txt", "y");
    tree.fifo("pipe.txt");
    tree.symlink("loop-b", "loop-a");
    tree.symlink("loop-a", "loop-b");
    tree.symlink("missing-target", "dangling.txt");
    tree.symlink(outside.root(), "out-of-tree");
    tree.symlink(outside.path("secret.txt"), "secret-link.txt");
    tree.symlink("plain.txt", "inner-link.txt");
    tree.symlink("..", "sub/up");
    tree.file("locked/kept.txt");
    ::chmod(tree.path("locked").c_str(), 0);
    // A temporary file a killed writer of ours left is not listed (and a plain walk leaves it);
    // a user's own file whose name merely starts the same way is.
    tree.file(".quarnel-tmp-4242-Ab12Cd34", "left by a killed writer");
    tree.file(".quarnel-tmp-notes.txt", "the user's own");

    int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = tree.path("socket.txt");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const bool madeDevice = ::mknod(tree.path("device.txt").c_str(), S_IFCHR | 0644,
                                    makedev(1, 3)) == 0; // /dev/null's numbers

    std::set<std::string> expected = {tree.path("plain.txt"), tree.path("sub/inner.txt"),
                                      tree.path(".quarnel-tmp-notes.txt")};
    // Permission bits do not bind root, so only others find the locked folder unreadable.
    if (::geteuid() == 0) {
        expected.insert(tree.path("locked/kept.txt"));
    }
    EXPECT_EQ(asSet(walkPaths(tree.root())), expected)
        << (madeDevice ? "" : "(no device file made)");
    EXPECT_TRUE(tree.exists(".quarnel-tmp-4242-Ab12Cd34"));
    ::close(socketFd);
}

TEST(FolderWalk, LinksAreNeverFollowedSoDeepLinkMazesEndAtOnce) {
    TempTree tree;
    std::string level;
    for (int depth = 0; depth < 20; ++depth) {
        // Grows the path by one folder per round: "d0", then "d0/d1", down to "d19" at the bottom.
        level += (depth ? "/d" : "d") + std::to_string(depth);
        tree.folder(level);
        // Followed, these two links per level would make 2^20 paths and loop for ever.
        tree.symlink(tree.root(), level + "/to-root");
        tree.symlink("..", level + "/to-parent");
    }
    tree.file(level + "/deepest.txt");
    EXPECT_EQ(walkPaths(tree.root()), std::vector<std::string>{tree.path(level + "/deepest.txt")});
}

int pumps = 0;
void countPump() {
    ++pumps;
}

// A pump comes between one request and the next, and the request that finds no more entries has
// one before it too: a, b and c give 3. An empty or unreadable folder still gives 1, not 0. The
// subfolder beside the three files adds none.
TEST(FolderWalk, PumpsBeforeEveryFurtherEntryRequest) {
    TempTree tree;
    tree.file("three/a");
    tree.file("three/b");
    tree.file("three/c");
    tree.folder("three/subfolder");
    tree.folder("none");
    struct Case {
        const char* why;
        std::string folder;
        int pumps;
    } cases[] = {
        {"k files pump k times", tree.path("three/"), 3},
        {"an empty folder pumps once", tree.path("none/"), 1},
        {"an unreadable folder pumps once", tree.path("missing/"), 1},
    };
    EventPump previous = setEventPump(countPump);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        AppState state;
        // Reset per case, since the counter is shared by the whole file; the expected value is the
        // case's own member of the same name.
        pumps = 0;
        collectFolderFiles(state, Text(c.folder));
        EXPECT_EQ(pumps, c.pumps);
    }
    setEventPump(previous);
}

int baseline = 0;
int mostOpen = 0;
void countOpenEnumerations() {
    mostOpen = std::max(mostOpen, openDescriptorCount() - baseline);
}

TEST(FolderWalk, HoldsOneEnumerationPerLevelPlusOne) {
    TempTree tree;
    tree.file("a/b/c/file.txt");
    tree.file("a/b/c/other.txt");
    baseline = openDescriptorCount();
    mostOpen = 0;
    EventPump previous = setEventPump(countOpenEnumerations);
    // The walk's own enumerations: reading ahead, which holds a few of its own, stays off.
    EXPECT_EQ(walkPaths(tree.root(), ReadAhead::Never).size(), 2u);
    setEventPump(previous);
    EXPECT_LE(mostOpen, 4) << "three levels below the start: at most four enumerations";
    EXPECT_GE(mostOpen, 1);
    EXPECT_EQ(openDescriptorCount(), baseline) << "none stays open";
}

} // namespace
