/*
 * Runs FolderReadAhead, which reads the folders below an open start on several threads, and
 * openSubfolderIfCached, over small trees built on disk. The first two tests count the process's
 * descriptors around a reader's lifetime, so a folder left open shows as a difference. One lets
 * the reader finish, the other drops it early and then leaves it too few descriptors to start. The
 * last test holds the cached open against the plain one, name by name.
 */
#include "FolderReadAhead.h"
#include "Folder.h"
#include "OpenDescriptors.h"
#include "TempTree.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>

using namespace quarnel;

namespace {

// Six folders below the start, files among them, and links that lead back up, out of the tree
// and to a folder beside it: none of those may be read.
void plantTree(TempTree& tree) {
    tree.file("site/a.txt", "a");
    tree.file("site/A/b.txt", "b");
    tree.file("site/A/B/C/c.txt", "c");
    tree.folder("site/A/D");
    tree.folder("site/E");
    tree.folder("site/E/F");
    tree.symlink(tree.path("site"), "site/A/to-start");
    tree.symlink("..", "site/E/F/up");
    tree.symlink("/", "site/to-the-top");
    // Lies outside the start, so a reader that went through a link to it would count more than
    // seven folders.
    tree.file("beside/G/H/I/g.txt");
    tree.symlink("../../beside", "site/A/B/to-beside");
}

TEST(FolderReadAhead, ReadsEachFolderOnceNeverThroughALinkAndLeavesNothingOpen) {
    TempTree tree;
    plantTree(tree);
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        const int before = openDescriptorCount();
        {
            FolderOpening start = openFolder(Text(tree.path("site")));
            ASSERT_TRUE(start.folder.isOpen());
            FolderReadAhead readAhead(start.folder, threads);
            start.folder.close(); // it keeps a descriptor of its own
            ASSERT_TRUE(readAhead.started());
            readAhead.finish();
            // Those are site, A, A/B, A/B/C, A/D, E and E/F.
            EXPECT_EQ(readAhead.foldersRead(), 7u) << "the start and its six folders";
        }
        EXPECT_EQ(openDescriptorCount(), before);
    }
}

TEST(FolderReadAhead, StopsWhenDroppedMidwayAndWithoutDescriptorsToSpareReadsNothing) {
    TempTree tree;
    for (int k = 0; k < 200; ++k) {
        // Three folders a round make 600 below the start, enough that eight threads may still be
        // at work when the reader is dropped.
        tree.folder("site/" + std::to_string(k) + "/x/y");
    }
    FolderOpening start = openFolder(Text(tree.path("site")));
    ASSERT_TRUE(start.folder.isOpen());
    // Counted with the start already open, since it stays open to the end of the test.
    const int before = openDescriptorCount();
    {
        FolderReadAhead dropped(start.folder, 8);
        EXPECT_TRUE(dropped.started());
    }
    EXPECT_EQ(openDescriptorCount(), before) << "its threads are gone and their folders closed";

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit few = saved;
    // Only the soft limit goes down; the hard one stays, so the process may raise it again without
    // privileges.
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    {
        FolderReadAhead refused(start.folder, 8);
        EXPECT_FALSE(refused.started());
        refused.finish(); // returns at once
        EXPECT_EQ(refused.foldersRead(), 0u);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// Whatever the cache holds, the answer is the plain open's, or none: never a different one.
TEST(FolderReadAhead, OpeningOnlyWhatIsInMemoryNeverAnswersOtherwise) {
    TempTree tree;
    tree.folder("site/sub");
    tree.file("site/file.txt");
    tree.symlink("sub", "site/link");
    FolderOpening start = openFolder(Text(tree.path("site")));
    ASSERT_TRUE(start.folder.isOpen());
    for (const char* name : {"sub", "file.txt", "link", "missing", "", "sub/.."}) {
        SCOPED_TRACE(name);
        const FolderOpening plain = openSubfolder(start.folder, name);
        // No answer is accepted for the names other than sub, because what stays in memory is up
        // to the kernel.
        std::optional<FolderOpening> cached = openSubfolderIfCached(start.folder, name);
        if (std::string(name) == "sub") {
            // Just made, so in memory.
            ASSERT_TRUE(cached.has_value());
        }
        if (cached.has_value()) {
            EXPECT_EQ(cached->problem, plain.problem);
            EXPECT_EQ(cached->folder.isOpen(), plain.folder.isOpen());
            if (plain.folder.isOpen()) {
                EXPECT_EQ(cached->folder.identity(), plain.folder.identity());
            }
        }
    }
}

} // namespace
