// The conversion under faults made for real, one row per case: what is left on disk, and what
// the user is shown for the file (its listed outcome and the summary). Each row runs in a child
// process, so that mounts, another user, hooks and resource limits stay with it. Several rows
// need root, as CI runs; the rows "as a user" drop to nobody.
#include "AppState.h"
#include "FileChecks.h"
#include "FileWriteSteps.h"
#include "Handlers.h"
#include "PumpHook.h"
#include "RecordingView.h"
#include "TempTree.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <memory>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace quarnel;

namespace {

using namespace std::literals;

// 干后 abc, which the mapping turns into 乾後 abc.
const std::string simplified = "\xE5\xB9\xB2\xE5\x90\x8E abc\n";
const std::string traditional = "\xE4\xB9\xBE\xE5\xBE\x8C abc\n";
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// A sanitizer's allocator ends the process where an allocation fails, instead of throwing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer = true;
#else
constexpr bool sanitizer = false;
#endif

// Every extended attribute of path (ACLs included), name to value.
std::map<std::string, std::string> attributesOf(const std::string& path) {
    // llistxattr fills the buffer with NUL-terminated names, one after another, and each step
    // skips a name and its NUL: "user.origin" moves the offset by 12. On failure it returns -1, so
    // the loop never starts and the map stays empty. An attribute whose value cannot be read is
    // kept with an empty value, so its name still counts when two maps are compared.
    std::map<std::string, std::string> out;
    char names[4096];
    ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size;) {
        std::string name = names + at;
        at += static_cast<ssize_t>(name.size()) + 1;
        char value[4096];
        ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        out[name] = std::string(value, length > 0 ? static_cast<size_t>(length) : 0);
    }
    return out;
}

// Reports just these four flags, because a file system also sets some by itself (ext4 marks files
// that use extents), and those say nothing about what the user chose. The result is 0 when the
// flags cannot be read.
int flagsOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0) {
        ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        ::close(fd);
    }
    return flags & (FS_NODUMP_FL | FS_NOATIME_FL | FS_IMMUTABLE_FL | FS_APPEND_FL);
}

// Returns "" on success and a "skip: " text when the file system or the privileges do not allow
// it. The file is opened for reading only, since an immutable file refuses to be opened for
// writing and its flag could then not be taken off again.
std::string setFlags(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int current = 0;
    std::string problem;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &current) != 0) {
        problem = "skip: " + why("no inode flags here");
    } else {
        // The ioctl replaces the whole set, so the other flags are read first and passed back
        // unchanged. With flags 0 this line just clears the immutable, append-only and no-dump
        // flags, which is how runRow undoes a row.
        current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL)) | flags;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &current) != 0) {
            problem = "skip: " + why("cannot set inode flags");
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return problem;
}

// The first n bytes of a file, without holding all of it under a memory limit.
std::string prefixOf(const std::string& path, size_t n) {
    // The buffer starts at the full n bytes and is cut to what one read returned, so a short file
    // gives a shorter string and a failed open or read gives "".
    std::string bytes(n, '\0');
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? ::read(fd, bytes.data(), n) : -1;
    if (fd >= 0) {
        ::close(fd);
    }
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// A command that fails gives a "skip: " text, so a machine without the tools skips the row instead
// of failing it. The command's own error output is discarded.
std::string shell(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0
               ? ""
               : "skip: " + command + " failed (acl and attr installed? a file system with them?)";
}

// Keeps spaces and special characters in the path from the shell. The path itself must hold no
// single quote, which would end the quoting.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// What the other program does from a write-step hook.
FileWriteStep hookStep;
// onStep is a plain function and can capture nothing, so a row leaves its step and action in these
// globals before it installs the hook. An empty action means there is nothing to do.
std::function<void()> hookAction;
void onStep(FileWriteStep step) {
    if (step == hookStep && hookAction) {
        // The action is taken out before it runs, so it happens once even if the same step is
        // reached again. The explicit reset is needed because a moved-from std::function is not
        // guaranteed to be empty.
        auto action = std::move(hookAction);
        hookAction = nullptr;
        action();
    }
}

// A failed open or write is not reported here; it shows up as the missing line in the check of the
// row.
void appendTo(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::write(fd, bytes.data(), bytes.size());
        ::close(fd);
    }
}

// Old means the same bytes in the same inode. New means the traditional text with unchanged owner,
// mode, attributes and flags. Custom skips both comparisons and leaves the judgement to the row's
// check.
enum class After { Old, New, Custom };

struct Row {
    const char* name;
    bool asUser; // run the conversion as nobody
    // Makes the fault as root; "" or "skip: ...". The file to convert is site/f.txt unless
    // the row makes another.
    std::function<std::string(TempTree&)> make;
    ConvertOutcome outcome;
    After after;
    std::string file = "site/f.txt";
    // Further checks after the run; "" when they hold.
    std::function<std::string(TempTree&)> check = {};
    // What a dry run lists for the file, where foreseen() does not say it.
    std::optional<ConvertOutcome> dryRunOutcome = {};
};

// What a dry run lists where a conversion lists outcome: would-rewrite for a file it would
// rewrite, and for a fault that only writing meets (the disk full, what happens during the
// write, what cannot be kept); what its checks before writing see, it tells as the conversion.
ConvertOutcome foreseen(const Row& row) {
    if (row.dryRunOutcome) {
        return *row.dryRunOutcome;
    }
    switch (row.outcome) {
    case ConvertOutcome::Rewritten:
    case ConvertOutcome::ChangedMeanwhile:
    case ConvertOutcome::CannotWriteInUse:
    case ConvertOutcome::CannotWriteNoSpace:
    case ConvertOutcome::CannotWriteAccessNotKept:
        return ConvertOutcome::WouldRewrite;
    default:
        return row.outcome;
    }
}

enum class Pass { Convert, DryRun };

// Cleared by the rows that need it, after the run.
std::string flaggedPath;
// A row that holds the file open keeps the descriptor here, because it must outlive make and stay
// open through the conversion; -1 means none.
int heldOpen = -1;

// The row's fault, then a conversion, or a dry run that must leave the file as it was.
std::string runRow(const Row& row, Pass run) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755); // nobody must reach site/
    t.file(row.file, simplified);
    std::string verdict = runInChild([&]() -> std::string {
        std::string problem = row.make(t);
        if (!problem.empty()) {
            return problem;
        }
        const std::string path = t.path(row.file);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        const auto attributesBefore = attributesOf(path);
        const int flagsBefore = flagsOf(path);
        const std::string bytesBefore = row.after == After::Custom ? "" : t.read(row.file);
        if (row.asUser) {
            problem = becomeUser(nobody, nogroup);
            if (!problem.empty()) {
                return problem;
            }
        }
        AppState state;
        RecordingView view;
        view.path = t.path("site");
        view.tick({".txt"});
        view.previewFirst = run == Pass::DryRun;
        runConvert(state, view);
        // Before the clean-up below, which changes the stamps itself.
        struct stat afterRun {};
        ::lstat(path.c_str(), &afterRun);
        if (!flaggedPath.empty()) {
            setFlags(flaggedPath, 0); // so that the tree can be removed
        }
        if (heldOpen >= 0) {
            ::close(heldOpen);
        }

        std::string verdict;
        std::optional<ConvertOutcome> seen;
        int32_t changed = -1;
        for (size_t k = 0; k < view.converted.size(); ++k) {
            if (view.converted[k].first == path) {
                seen = view.converted[k].second;
                changed = view.changedCharacters[k];
            }
        }
        const ConvertOutcome expected = run == Pass::DryRun ? foreseen(row) : row.outcome;
        expect(verdict, seen == expected,
               "listed as " + std::string(seen ? outcomeInfo(*seen).name : "nothing") +
                   ", expected " + std::string(outcomeInfo(expected).name));
        // 干后 are the two characters that change, in a file rewritten or to be.
        const bool counts =
            expected == ConvertOutcome::Rewritten || expected == ConvertOutcome::WouldRewrite;
        expect(verdict, changed == (counts ? 2 : 0),
               "listed with " + std::to_string(changed) + " characters changed");
        if (isLeftUnchanged(expected)) {
            const std::string told = std::string(outcomeInfo(expected).tallyLabel) + " 1 个";
            expect(verdict, view.status.find(told) != std::string::npos,
                   "the summary does not say \"" + told + "\": " + view.status);
        }
        struct stat now {};
        ::lstat(path.c_str(), &now);
        // A row that says what a dry run lists moves the file itself; its own check then says
        // that nothing was written.
        if (run == Pass::DryRun && !row.dryRunOutcome) {
            // Nothing written, nothing touched: the same file, bytes and stamps.
            expect(verdict,
                   afterRun.st_ino == before.st_ino && afterRun.st_size == before.st_size &&
                       afterRun.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                       afterRun.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                       afterRun.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                       afterRun.st_ctim.tv_nsec == before.st_ctim.tv_nsec,
                   "the dry run changed the file's stamps");
            if (row.after != After::Custom) {
                expect(verdict, t.read(row.file) == bytesBefore, "the dry run changed the bytes");
            }
            expect(verdict, temporaryFilesIn(t.path("site")).empty(), "the dry run left a file");
        } else if (row.after == After::Old) {
            expect(verdict, t.read(row.file) == bytesBefore, "the bytes changed");
            expect(verdict, now.st_ino == before.st_ino, "the file was replaced");
        }
        if (run == Pass::Convert && row.after == After::New) {
            expect(verdict, t.read(row.file) == traditional, "not rewritten: " + t.read(row.file));
            // Whoever could do what before can do the same now, and no one more.
            expect(verdict,
                   now.st_mode == before.st_mode && now.st_uid == before.st_uid &&
                       now.st_gid == before.st_gid,
                   "owner or mode changed");
            expect(verdict, attributesOf(path) == attributesBefore,
                   "extended attributes or ACLs changed");
            expect(verdict, flagsOf(path) == flagsBefore, "file flags changed");
        }
        if (row.check && (run == Pass::Convert || row.dryRunOutcome)) {
            verdict += row.check(t);
        }
        if (!verdict.empty()) {
            for (const auto& [listed, outcome] : view.converted) {
                verdict += " [" + listed + "=" + std::string(outcomeInfo(outcome).name) + "]";
            }
            verdict += " status=" + view.status;
        }
        return verdict;
    });
    return verdict;
}

TEST(ConvertFaults, EveryCaseLeavesTheRightBytesAndTellsWhy) {
    const Row rows[] = {
        // 1. The last check sits just before the rename.
        {"appended to after the temporary file was flushed", false,
         [](TempTree& t) {
             hookStep = FileWriteStep::DataSynced;
             hookAction = [p = t.path("site/f.txt")] { appendTo(p, "appended\n"); };
             setFileWriteStepHook(onStep);
             return ""s;
         },
         ConvertOutcome::ChangedMeanwhile, After::Custom, "site/f.txt",
         [](TempTree& t) {
             return t.read("site/f.txt") == simplified + "appended\n" ? ""s
                                                                      : "the appended line is lost";
         }},
        {"another file renamed over it after the flush", false,
         [](TempTree& t) {
             t.file("site/saved.tmp", "saved by an editor");
             hookStep = FileWriteStep::DataSynced;
             hookAction = [&t] {
                 ::rename(t.path("site/saved.tmp").c_str(), t.path("site/f.txt").c_str());
             };
             setFileWriteStepHook(onStep);
             return ""s;
         },
         ConvertOutcome::ChangedMeanwhile, After::Custom, "site/f.txt",
         [](TempTree& t) {
             return t.read("site/f.txt") == "saved by an editor" ? ""s
                                                                 : "the editor's save is lost";
         }},
        {"mode changed after the flush", false,
         [](TempTree& t) {
             hookStep = FileWriteStep::DataSynced;
             hookAction = [p = t.path("site/f.txt")] { ::chmod(p.c_str(), 0600); };
             setFileWriteStepHook(onStep);
             return ""s;
         },
         ConvertOutcome::ChangedMeanwhile, After::Old},
        {"held open by another program", false,
         [](TempTree& t) {
             heldOpen = ::open(t.path("site/f.txt").c_str(), O_RDONLY | O_CLOEXEC);
             return ""s;
         },
         ConvertOutcome::CannotWriteInUse, After::Old},
        // 2. Every access rule is kept, or the file is left alone.
        {"ACL naming a user and a group", false,
         [](TempTree& t) {
             return shell("setfacl -m u:nobody:r,g:nogroup:rw " + quoted(t.path("site/f.txt")));
         },
         ConvertOutcome::Rewritten, After::New},
        {"user. attribute", false,
         [](TempTree& t) {
             return shell("setfattr -n user.origin -v 'site copy' " + quoted(t.path("site/f.txt")));
         },
         ConvertOutcome::Rewritten, After::New},
        {"mode 0640 owned by another user", false,
         [](TempTree& t) {
             ::chown(t.path("site/f.txt").c_str(), 4321, 8765);
             ::chmod(t.path("site/f.txt").c_str(), 0640);
             return ""s;
         },
         ConvertOutcome::Rewritten, After::New},
        {"setgid", false,
         [](TempTree& t) {
             ::chown(t.path("site/f.txt").c_str(), 0, nogroup);
             ::chmod(t.path("site/f.txt").c_str(), 02755);
             return ""s;
         },
         ConvertOutcome::Rewritten, After::New},
        {"a default ACL of the folder does not reach a file that had none", false,
         [](TempTree& t) {
             ::chmod(t.path("site/f.txt").c_str(), 0600);
             return shell("setfacl -d -m u:nobody:rw " + quoted(t.path("site")));
         },
         ConvertOutcome::Rewritten, After::New},
        {"no-dump file flag", false,
         [](TempTree& t) { return setFlags(t.path("site/f.txt"), FS_NODUMP_FL); },
         ConvertOutcome::Rewritten, After::New},
        {"as a user: mode 0640 owned by another user", true,
         [](TempTree& t) {
             ::chown(t.path("site").c_str(), nobody, nogroup);
             ::chown(t.path("site/f.txt").c_str(), 0, nogroup);
             ::chmod(t.path("site/f.txt").c_str(), 0640);
             return ""s;
         },
         ConvertOutcome::CannotWriteNoPermission, After::Old},
        {"as a user: group-writable, owned by another user", true,
         [](TempTree& t) {
             ::chown(t.path("site").c_str(), nobody, nogroup);
             ::chown(t.path("site/f.txt").c_str(), 0, nogroup);
             ::chmod(t.path("site/f.txt").c_str(), 0660);
             return ""s;
         },
         ConvertOutcome::CannotWriteAccessNotKept, After::Old},
        {"as a user: setgid with a group the user is not in", true,
         [](TempTree& t) {
             ::chown(t.path("site").c_str(), nobody, nogroup);
             ::chown(t.path("site/f.txt").c_str(), nobody, 0);
             ::chmod(t.path("site/f.txt").c_str(), 02664);
             return ""s;
         },
         ConvertOutcome::CannotWriteAccessNotKept, After::Old},
        {"as a user: own file with an ACL naming a user and a group", true,
         [](TempTree& t) {
             ::chown(t.path("site").c_str(), nobody, nogroup);
             ::chown(t.path("site/f.txt").c_str(), nobody, nogroup);
             return shell("setfacl -m u:daemon:r,g:daemon:rw " + quoted(t.path("site/f.txt")));
         },
         ConvertOutcome::Rewritten, After::New},
        {"as a user: own file with a user. attribute", true,
         [](TempTree& t) {
             ::chown(t.path("site").c_str(), nobody, nogroup);
             ::chown(t.path("site/f.txt").c_str(), nobody, nogroup);
             return shell("setfattr -n user.origin -v kept " + quoted(t.path("site/f.txt")));
         },
         ConvertOutcome::Rewritten, After::New},
        // 3. Relative to the folder: a folder swapped for a link leads nowhere.
        {"folder swapped for a link between the walk and the write", false,
         [](TempTree& t) {
             t.file("outside/f.txt", simplified);
             static std::unique_ptr<PumpHook> swap;
             // The walk pumps once for site/, which holds no file, then once after sub/f.txt.
             swap = std::make_unique<PumpHook>([&t, pumps = 0]() mutable {
                 if (++pumps == 2) {
                     ::rename(t.path("site/sub").c_str(), t.path("site/sub.old").c_str());
                     ::symlink(t.path("outside").c_str(), t.path("site/sub").c_str());
                 }
             });
             return ""s;
         },
         ConvertOutcome::ChangedMeanwhile, After::Custom, "site/sub/f.txt",
         [](TempTree& t) {
             std::string v;
             expect(v, t.read("outside/f.txt") == simplified, "the write went through the link");
             expect(v, t.read("site/sub.old/f.txt") == simplified, "the moved file changed");
             return v;
         },
         // Read through the folder the walk found, as the conversion reads it.
         ConvertOutcome::ChangedMeanwhile},
        // 7. Distinct reasons for what cannot be written.
        {"other hard links", false,
         [](TempTree& t) {
             ::link(t.path("site/f.txt").c_str(), t.path("site/f.link").c_str());
             return ""s;
         },
         ConvertOutcome::CannotWriteHardLinks, After::Old},
        {"no space", false,
         [](TempTree& t) {
             std::string problem = mountPrivateTmpfs(t.path("site"), 256);
             if (problem.empty()) {
                 t.file("site/f.txt", simplified);
                 problem = fillUp(t.path("site/filler"), 0);
             }
             return problem;
         },
         ConvertOutcome::CannotWriteNoSpace, After::Old},
        {"no write bit, not even for root", false,
         [](TempTree& t) {
             ::chmod(t.path("site/f.txt").c_str(), 0444);
             return ""s;
         },
         ConvertOutcome::CannotWriteNoPermission, After::Old},
        {"read-only file system", false,
         [](TempTree& t) {
             std::string problem = mountPrivateTmpfs(t.path("site"), 256);
             if (problem.empty()) {
                 t.file("site/f.txt", simplified);
                 if (::mount("quarnel-test", t.path("site").c_str(), "tmpfs",
                             MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                     problem = "skip: " + why("read-only remount refused");
                 }
             }
             return problem;
         },
         ConvertOutcome::CannotWriteReadOnly, After::Old},
        {"immutable file", false,
         [](TempTree& t) {
             flaggedPath = t.path("site/f.txt");
             return setFlags(flaggedPath, FS_IMMUTABLE_FL);
         },
         ConvertOutcome::CannotWriteFileFlags, After::Old},
        {"append-only file", false,
         [](TempTree& t) {
             flaggedPath = t.path("site/f.txt");
             return setFlags(flaggedPath, FS_APPEND_FL);
         },
         ConvertOutcome::CannotWriteFileFlags, After::Old},
        {"append-only folder", false,
         [](TempTree& t) {
             flaggedPath = t.path("site");
             return setFlags(flaggedPath, FS_APPEND_FL);
         },
         ConvertOutcome::CannotWriteFileFlags, After::Old, "site/f.txt",
         [](TempTree& t) { return temporaryFilesIn(t.path("site")).empty() ? "" : "a leftover"s; }},
        // 5. Size and memory.
        {"2 GiB", false,
         [](TempTree& t) {
             ::truncate(t.path("site/f.txt").c_str(), off_t{1} << 31);
             return ""s;
         },
         ConvertOutcome::TooLarge, After::Custom, "site/f.txt",
         [](TempTree& t) {
             struct stat st {};
             ::stat(t.path("site/f.txt").c_str(), &st);
             return st.st_size == off_t{1} << 31 ? ""s : "the size changed"s;
         }},
        {"not enough memory, and the run goes on", false,
         [](TempTree& t) -> std::string {
             if (sanitizer) {
                 return "skip: a limit on the address space does not go with a sanitizer";
             }
             size_t size = 0;
             {
                 std::string big;
                 while (big.size() < (64u << 20)) {
                     big += simplified;
                 }
                 t.file("site/f.txt", big);
                 size = big.size();
             }
             t.file("site/small/g.txt", simplified);
             struct rlimit limit {};
             std::FILE* status = std::fopen("/proc/self/statm", "r");
             unsigned long pages = 0;
             if (status == nullptr || std::fscanf(status, "%lu", &pages) != 1) {
                 return "skip: no /proc/self/statm";
             }
             std::fclose(status);
             // Room for the content once and a half: never for its recoding beside it.
             limit.rlim_cur = limit.rlim_max =
                 pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + size * 3 / 2;
             return ::setrlimit(RLIMIT_AS, &limit) == 0 ? "" : why("setrlimit");
         },
         ConvertOutcome::NotEnoughMemory, After::Custom, "site/f.txt",
         [](TempTree& t) {
             std::string v;
             expect(v,
                    prefixOf(t.path("site/f.txt"), 2 * simplified.size()) ==
                        simplified + simplified,
                    "bytes changed");
             expect(v, t.read("site/small/g.txt") == traditional, "the run did not go on");
             return v;
         }},
    };
    // Each row again as a dry run: it lists what the conversion's checks before writing would
    // tell, and leaves the file as it was.
    for (const Pass run : {Pass::Convert, Pass::DryRun}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (run == Pass::DryRun ? " (dry run)" : ""));
            const std::string verdict = runRow(row, run);
            if (verdict.starts_with(skipMark)) {
                std::printf("  row skipped: %s: %s\n", row.name, verdict.c_str());
                continue;
            }
            EXPECT_EQ(verdict, "");
        }
    }
}

// The undo of a conversion, wherever the journal lies: beside the tree (the originals kept as
// links), on another file system (kept as copies), or on one that takes no hard link and holds
// no owner, mode or extended attribute (a FAT stick). Every file comes back exactly: its bytes,
// owner, mode, ACLs, extended attributes and modification time.
struct UndoRow {
    const char* where;
    // Makes the journal's place under state (as root, in the child) and names it; "" or "skip: ".
    std::function<std::string(TempTree& t, std::string& state)> place;
};

// Makes an image of a FAT file system and mounts it over folder, as the child's alone.
std::string mountPrivateFat(TempTree& t, const std::string& folder) {
    if (::geteuid() != 0) {
        return "skip: mounting a FAT image needs root";
    }
    const std::string image = t.path("fat.img");
    if (std::system(("mkfs.vfat -C " + quoted(image) + " 16384 >/dev/null 2>&1").c_str()) != 0) {
        return "skip: mkfs.vfat failed (dosfstools installed?)";
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return "skip: " + why("unshare(CLONE_NEWNS) refused");
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "skip: " + why("cannot make / private in the new namespace");
    }
    // As a stick mounted for its user: everything theirs and private.
    const std::string mount = "mount -o loop,uid=0,gid=0,umask=077 " + quoted(image) + " " +
                              quoted(folder) + " >/dev/null 2>&1";
    if (std::system(mount.c_str()) == 0) {
        return "";
    }
    // A kernel without vfat: the same file system through FUSE.
    const std::string fuse =
        "fusefat -o rw+ " + quoted(image) + " " + quoted(folder) + " >/dev/null 2>&1";
    return std::system(fuse.c_str()) == 0
               ? ""
               : "skip: neither the kernel (vfat) nor fusefat mounts the FAT image";
}

std::string undoRow(const UndoRow& row) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    struct File {
        const char* name;
        std::string make; // a shell command over the file, or ""
        uid_t owner;
        gid_t group;
        mode_t mode;
    } files[] = {
        {"acl.txt", "setfacl -m u:nobody:r,g:nogroup:rw", 0, 0, 0640},
        {"xattr.txt", "setfattr -n user.origin -v 'site copy'", 0, 0, 0644},
        {"setgid.txt", "", 0, nogroup, 02755},
        {"setuid.txt", "", 0, 0, 04750},
        {"owned.txt", "", 4321, 8765, 0640},
        {"sub/plain.txt", "", 0, 0, 0644},
    };
    for (const File& f : files) {
        t.file(std::string("site/") + f.name, simplified);
    }
    return runInChild([&]() -> std::string {
        std::string state;
        std::string problem = row.place(t, state);
        if (!problem.empty()) {
            return problem;
        }
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        // A FUSE mount's server would outlive the child: it ends when its mount goes.
        struct Unmount {
            std::string folder;
            ~Unmount() { ::umount2(folder.c_str(), 0); }
        } unmount{state};
        struct Before {
            struct stat st;
            std::map<std::string, std::string> attributes;
        };
        std::map<std::string, Before> before;
        for (const File& f : files) {
            const std::string path = t.path(std::string("site/") + f.name);
            ::chown(path.c_str(), f.owner, f.group);
            ::chmod(path.c_str(), f.mode);
            if (!f.make.empty() && !(problem = shell(f.make + " " + quoted(path))).empty()) {
                return problem;
            }
            const struct timespec stamps[2] = {{1'600'000'000, 5}, {1'600'000'000, 777}};
            ::utimensat(AT_FDCWD, path.c_str(), stamps, 0);
            Before b{};
            ::lstat(path.c_str(), &b.st);
            b.attributes = attributesOf(path);
            before[f.name] = b;
        }
        AppState appState;
        RecordingView view;
        view.path = t.path("site");
        view.tick({".txt"});
        runConvert(appState, view);
        std::string verdict;
        for (const File& f : files) {
            expect(verdict, t.read(std::string("site/") + f.name) == traditional,
                   std::string(f.name) + " not converted: " + view.status);
        }
        RecordingView undoing;
        undoLastConversion(appState, undoing);
        expect(verdict, undoing.status.starts_with("撤销完成：还原 6 个文件"), undoing.status);
        for (const File& f : files) {
            const std::string path = t.path(std::string("site/") + f.name);
            const Before& b = before[f.name];
            struct stat now {};
            ::lstat(path.c_str(), &now);
            const std::string n = f.name;
            expect(verdict, t.read(std::string("site/") + f.name) == simplified, n + ": bytes");
            expect(verdict, now.st_mode == b.st.st_mode, n + ": mode");
            expect(verdict, now.st_uid == b.st.st_uid && now.st_gid == b.st.st_gid, n + ": owner");
            expect(verdict, attributesOf(path) == b.attributes,
                   n + ": ACLs or extended attributes");
            expect(verdict,
                   now.st_mtim.tv_sec == b.st.st_mtim.tv_sec &&
                       now.st_mtim.tv_nsec == b.st.st_mtim.tv_nsec,
                   n + ": modification time");
            expect(verdict, now.st_nlink == 1, n + ": a second link");
        }
        return verdict;
    });
}

const UndoRow undoRows[] = {
    {"BesideTheTree",
     [](TempTree& t, std::string& state) {
         t.folder("state");
         state = t.path("state");
         return ""s;
     }},
    {"OnAnotherFileSystem",
     [](TempTree& t, std::string& state) {
         t.folder("state");
         state = t.path("state");
         return mountPrivateTmpfs(state, 8192);
     }},
    {"OnAFileSystemWithoutHardLinksOwnersOrAttributes",
     [](TempTree& t, std::string& state) {
         t.folder("state");
         state = t.path("state");
         return mountPrivateFat(t, state);
     }},
};

class UndoFaults : public testing::TestWithParam<UndoRow> {};

TEST_P(UndoFaults, EveryFileComesBackExactly) {
    report(undoRow(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(JournalPlaces, UndoFaults, testing::ValuesIn(undoRows),
                         [](const testing::TestParamInfo<UndoRow>& info) {
                             return std::string(info.param.where);
                         });

} // namespace
