// Faults under writeFileBytes: the old bytes must survive every one of them, and nothing of ours
// may be left behind except after a kill. Several need root, as CI runs.
#include "FileChecks.h"
#include "FileServices.h"
#include "FileWriteSteps.h"
#include "TempTree.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quarnel;

namespace {

using namespace std::literals;

constexpr std::string_view skipMark = "skip: ";

const std::string oldBytes = "old \xD6\xD0\xCE\xC4 content\0with a zero byte\r\n"s;

std::string why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs check in a child process, for faults that change the process itself (a mount namespace)
// and so must not touch the test runner. Gives "" when the check passed, "skip: ..." when the
// machine cannot make the fault, otherwise what went wrong.
std::string runInChild(const std::function<std::string()>& check) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        return why("pipe");
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        return why("fork");
    }
    if (pid == 0) {
        ::close(channel[0]);
        ::alarm(60);
        std::string verdict;
        try {
            verdict = check();
        } catch (const std::exception& e) {
            verdict = "exception: "s + e.what();
        }
        std::string_view rest = verdict;
        while (!rest.empty()) {
            ssize_t n = ::write(channel[1], rest.data(), rest.size());
            if (n <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<size_t>(n));
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string verdict;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(channel[0], chunk, sizeof chunk)) > 0) {
        verdict.append(chunk, static_cast<size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        verdict += "the child ended abnormally, status " + std::to_string(status);
    }
    return verdict;
}

// The last statement of a test that ran its checks in a child.
void report(const std::string& verdict) {
    if (verdict.starts_with(skipMark)) {
        GTEST_SKIP() << verdict.substr(skipMark.size());
    }
    EXPECT_EQ(verdict, "");
}

// In a child: a tmpfs of kib KiB over folder, seen by this process alone, so that neither the
// machine nor the other tests see the mount and it vanishes with the child.
std::string mountPrivateTmpfs(const std::string& folder, int kib) {
    if (::geteuid() != 0) {
        return "skip: mounting a tmpfs needs root";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return "skip: " + why("unshare(CLONE_NEWNS) refused");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "skip: " + why("cannot make / private in the new namespace");
    }
    std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (::mount("quarnel-test", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return "skip: " + why("tmpfs mount refused");
    }
    return "";
}

// Fills the file system under path to the last byte, then frees roomKiB of it again.
std::string fillUp(const std::string& path, off_t roomKiB) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return why("open filler");
    }
    std::string chunk(64 << 10, 'f');
    off_t size = 0;
    for (;;) {
        ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0) {
            break;
        }
        size += n;
    }
    std::string problem;
    if (errno != ENOSPC) {
        problem = why("filling did not end in ENOSPC");
    } else if (roomKiB > 0 && ::ftruncate(fd, size - roomKiB * 1024) != 0) {
        problem = why("ftruncate filler");
    }
    ::close(fd);
    return problem;
}

void expect(std::string& verdict, bool ok, const std::string& what) {
    if (!ok) {
        verdict += what + "\n";
    }
}

TEST(WriteFaults, DiskFull) {
    struct Case {
        const char* name;
        bool targetExists;
        off_t roomKiB; // left free after filling: 0, or room for part of the data
    } cases[] = {
        {"existing target, no room at all", true, 0},
        {"existing target, room for part of the data", true, 16},
        {"new target, no room at all", false, 0},
        {"new target, room for part of the data", false, 16},
    };
    const std::string newBytes(128 << 10, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.folder("fs");
        std::string verdict = runInChild([&]() -> std::string {
            std::string problem = mountPrivateTmpfs(t.path("fs"), 256);
            if (!problem.empty()) {
                return problem;
            }
            if (c.targetExists) {
                t.file("fs/page.htm", oldBytes);
            }
            problem = fillUp(t.path("fs/filler"), c.roomKiB);
            if (!problem.empty()) {
                return problem;
            }
            const auto before = snapshotTree(t.path("fs"));
            std::string verdict;
            expect(verdict, !writeFileBytes(Text(t.path("fs/page.htm")), Bytes(newBytes)),
                   "writeFileBytes said true on a full disk");
            expect(verdict, snapshotTree(t.path("fs")) == before,
                   "the folder changed: target \"" + fileContent(t.path("fs/page.htm")) +
                       "\", temporaries " + std::to_string(temporaryFilesIn(t.path("fs")).size()));
            // The same write with room to spare succeeds, so it was the space that failed it.
            ::unlink(t.path("fs/filler").c_str());
            expect(verdict, writeFileBytes(Text(t.path("fs/page.htm")), Bytes(newBytes)),
                   "writeFileBytes failed with room to spare");
            expect(verdict, fileContent(t.path("fs/page.htm")) == newBytes,
                   "the new bytes did not arrive");
            return verdict;
        });
        report(verdict);
        if (IsSkipped()) {
            return; // the other rows cannot make the fault either
        }
    }
}

TEST(WriteFaults, ReadOnlyMount) {
    TempTree t;
    t.folder("fs");
    report(runInChild([&]() -> std::string {
        std::string problem = mountPrivateTmpfs(t.path("fs"), 256);
        if (!problem.empty()) {
            return problem;
        }
        t.file("fs/page.htm", oldBytes);
        if (::mount("quarnel-test", t.path("fs").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                    nullptr) != 0) {
            return "skip: " + why("remounting the tmpfs read-only refused");
        }
        const auto before = snapshotTree(t.path("fs"));
        std::string verdict;
        expect(verdict, !writeFileBytes(Text(t.path("fs/page.htm")), Bytes("new"sv)),
               "replacing a file on a read-only mount said true");
        expect(verdict, !writeFileBytes(Text(t.path("fs/new.htm")), Bytes("new"sv)),
               "creating a file on a read-only mount said true");
        expect(verdict, snapshotTree(t.path("fs")) == before, "the read-only mount changed");
        return verdict;
    }));
}

// Sets inode flags (chattr) on a path and always clears them again, so that no test leaves
// behind a file that even root cannot remove.
class InodeFlags {
public:
    InodeFlags(const std::string& path, int flags) : flags_(flags) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int current = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &current) != 0) {
            error_ = why("FS_IOC_GETFLAGS on " + path);
            return;
        }
        current |= flags_;
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &current) != 0) {
            error_ = why("FS_IOC_SETFLAGS on " + path);
        }
    }
    ~InodeFlags() {
        int current = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &current) == 0) {
            current &= ~flags_;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &current);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    InodeFlags(const InodeFlags&) = delete;
    InodeFlags& operator=(const InodeFlags&) = delete;
    // Empty when the flags are set.
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    int flags_;
    std::string error_;
};

TEST(WriteFaults, ImmutableAndAppendOnly) {
    struct Case {
        const char* name;
        const char* flagged;
        int flags;
        const char* target;
    } cases[] = {
        {"immutable file", "page.htm", FS_IMMUTABLE_FL, "page.htm"},
        {"append-only file", "page.htm", FS_APPEND_FL, "page.htm"},
        {"file in an immutable folder", "site", FS_IMMUTABLE_FL, "site/page.htm"},
        {"new file in an immutable folder", "site", FS_IMMUTABLE_FL, "site/new.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.file("page.htm", oldBytes);
        t.file("site/page.htm", oldBytes);
        const auto before = snapshotTree(t.root());
        // Declared after the tree, so the flags are cleared before the tree is removed.
        InodeFlags flags(t.path(c.flagged), c.flags);
        if (!flags.error().empty()) {
            GTEST_SKIP() << "cannot set inode flags here (needs root and a file system with "
                            "chattr flags): "
                         << flags.error();
        }

        EXPECT_FALSE(writeFileBytes(Text(t.path(c.target)), Bytes("new"sv)));
        EXPECT_EQ(snapshotTree(t.root()), before);
    }
}

void makeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd); // the socket file stays
}

TEST(WriteFaults, TargetsThatAreNotPlainFilesOrCannotBeReplaced) {
    struct Case {
        const char* name;
        std::function<void(TempTree&)> make;
        const char* target;
    } cases[] = {
        {"FIFO", [](TempTree& t) { t.fifo("target"); }, "target"},
        {"socket", [](TempTree& t) { makeSocket(t.path("target")); }, "target"},
        {"symlink to a file",
         [](TempTree& t) {
             t.file("real.txt", oldBytes);
             t.symlink("real.txt", "target");
         },
         "target"},
        {"dangling symlink", [](TempTree& t) { t.symlink("nowhere.txt", "target"); }, "target"},
        {"symlink to a folder",
         [](TempTree& t) {
             t.file("d/inside.txt", oldBytes);
             t.symlink("d", "target");
         },
         "target"},
        {"folder", [](TempTree& t) { t.file("target/inside.txt", oldBytes); }, "target"},
        {"hard-linked file",
         [](TempTree& t) {
             t.file("target", oldBytes);
             ASSERT_EQ(::link(t.path("target").c_str(), t.path("other name").c_str()), 0);
         },
         "target"},
        {"file in a folder whose bits deny writing",
         [](TempTree& t) {
             t.file("locked/target", oldBytes);
             ::chmod(t.path("locked").c_str(), 0555);
         },
         "locked/target"},
        {"new file in a folder whose bits deny writing",
         [](TempTree& t) {
             t.folder("locked");
             ::chmod(t.path("locked").c_str(), 0555);
         },
         "locked/target"},
        {"file named with a trailing separator", [](TempTree& t) { t.file("target", oldBytes); },
         "target/"},
        {"path below a file", [](TempTree& t) { t.file("target", oldBytes); }, "target/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        c.make(t);
        const auto before = snapshotTree(t.root());
        Watchdog watchdog(10); // a FIFO opened for writing would block

        EXPECT_FALSE(writeFileBytes(Text(t.path(c.target)), Bytes("new"sv)));
        EXPECT_EQ(snapshotTree(t.root()), before);
    }
}

FileWriteStep killStep;

void killAtStep(FileWriteStep step) {
    if (step == killStep) {
        ::raise(SIGKILL);
    }
}

TEST(WriteFaults, KilledAfterEachStep) {
    struct Step {
        FileWriteStep step;
        const char* name;
        bool renamed;
    } steps[] = {
        {FileWriteStep::TemporaryCreated, "temporary created", false},
        {FileWriteStep::DataWritten, "data written", false},
        {FileWriteStep::DataSynced, "data synced", false},
        {FileWriteStep::OwnerAndModeCopied, "owner and mode copied", false},
        {FileWriteStep::Renamed, "renamed", true},
        {FileWriteStep::FolderSynced, "folder synced", true},
    };
    const std::string newBytes = "new content\0"s + std::string(200000, 'n');
    for (bool targetExists : {true, false}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message()
                         << s.name << (targetExists ? ", old" : ", new") << " target");
            TempTree t;
            const std::string path = t.path("page.htm");
            if (targetExists) {
                t.file("page.htm", oldBytes);
                ::chmod(path.c_str(), 0640);
            }
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                killStep = s.step;
                setFileWriteStepHook(killAtStep);
                writeFileBytes(Text(path), Bytes(newBytes));
                ::_exit(3); // never reached when the step was taken
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the writer was not killed at its step, status " << status;

            std::string expected = s.renamed ? newBytes : targetExists ? oldBytes : "<missing>";
            EXPECT_EQ(fileContent(path), expected);
            if (s.renamed && targetExists) {
                EXPECT_EQ(snapshotTree(t.root())["/page.htm"].substr(0, 9), "file 0640");
            }
            // Besides the target, only the temporary of an unfinished write may remain, under
            // a name that the walk and the user can tell for ours.
            const auto entries = snapshotTree(t.root());
            const auto temporaries = temporaryFilesIn(t.root());
            EXPECT_EQ(temporaries.size(), s.renamed ? 0u : 1u);
            EXPECT_EQ(entries.size(), temporaries.size() + (expected == "<missing>" ? 0 : 1));

            // A later write is not hindered by what the killed one left.
            EXPECT_TRUE(writeFileBytes(Text(path), Bytes("third"sv)));
            EXPECT_EQ(fileContent(path), "third");
        }
    }
}

} // namespace
