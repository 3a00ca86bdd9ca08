#include "FileServices.h"

#include "FileReplace.h"
#include "FileWriteSteps.h"
#include "Folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

constexpr std::string_view temporaryPrefix = ".quarnel-tmp-";

FileWriteStepHook writeStepHook = nullptr;
std::string recordedRunDirectory;

// The folder part of path ("." when there is none), for the temporary file and the folder sync.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/b.txt" gives "/", since cutting at position 0 would leave an empty string; "a/b.txt" gives
    // "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void setFileWriteStepHook(FileWriteStepHook hook) {
    writeStepHook = hook;
}

FileWriteStepHook fileWriteStepHook() {
    return writeStepHook;
}

std::string_view temporaryFilePrefix() {
    return temporaryPrefix;
}

// Looks at the mode bits alone, and at one class of them: an owner facing mode 0464 is denied even
// though the group may write.
bool permissionsDenyWriting(const struct stat& st) {
    const uid_t uid = ::geteuid();
    if (uid == 0) {
        // Root is not bound by the mode bits, so a file counts as write-protected only when nobody
        // has a write bit, as with 0444.
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    if (uid == st.st_uid) {
        return (st.st_mode & S_IWUSR) == 0;
    }
    bool inGroup = ::getegid() == st.st_gid;
    if (!inGroup) {
        // The call with size 0 only asks how many supplementary groups there are.
        std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
        const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
        for (int k = 0; k < n && !inGroup; ++k) {
            inGroup = groups[static_cast<size_t>(k)] == st.st_gid;
        }
    }
    return (st.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) == 0;
}

bool isTemporaryFileName(std::string_view name) {
    // Exactly the writer's shape: the prefix, a process id, a dash and eight letters or digits;
    // a user's own .quarnel-tmp-notes.txt is none of ours.
    if (!name.starts_with(temporaryPrefix)) {
        return false;
    }
    name.remove_prefix(temporaryPrefix.size());
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || name.size() != dash + 9) {
        return false;
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isLetterOrDigit = [&](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    return std::all_of(name.begin(), name.begin() + static_cast<ptrdiff_t>(dash), isDigit) &&
           std::all_of(name.begin() + static_cast<ptrdiff_t>(dash) + 1, name.end(),
                       isLetterOrDigit);
}

Bytes readFileBytes(const Text& path) {
    if (path.empty()) {
        return {};
    }
    // Non-blocking, so that a FIFO or a device cannot hold the caller; only regular files pass.
    const Descriptor file = openLongPath(path.str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int fd = file.get();
    if (!file.valid()) {
        return {};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > INT32_MAX) {
        return {};
    }
    ByteBuffer content = ByteBuffer::allocate(static_cast<size_t>(st.st_size));
    if (content.data() == nullptr) {
        return {};
    }
    size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break; // the file shrank meanwhile: its content is what arrived
        }
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return Bytes(std::move(content));
}

bool writeFileBytes(const Text& path, const Bytes& data) {
    if (path.empty()) {
        return false;
    }
    const std::string target = path.str();
    const size_t slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const FolderOpening folder = openFolder(Text(folderOf(target)));
    if (name.empty() || !folder.folder.isOpen()) {
        return false;
    }
    struct stat old {};
    // Not following links makes a symbolic link fail the S_ISREG test instead of being written
    // through. The stamp comes from this stat, so it guards only against changes from here on, not
    // since the caller last read the file.
    if (::fstatat(folder.folder.fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        return S_ISREG(old.st_mode) &&
               replaceFileAt(folder.folder, name, data.view(), stampOf(old)).result ==
                   ReplaceResult::Replaced;
    }
    // Only ENOENT means the name is free; with any other error nothing is created.
    return errno == ENOENT &&
           createFileAt(folder.folder, name, data.view()).result == ReplaceResult::Replaced;
}

void recordRunDirectory() {
    std::string exe(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink adds no terminator, so its count sets the length.
    exe.resize(n > 0 ? static_cast<size_t>(n) : 0);
    size_t slash = exe.find_last_of('/');
    recordedRunDirectory = slash == std::string::npos ? std::string() : exe.substr(0, slash);
    // A failure and a program in the root folder both record an empty string; n tells them apart,
    // so a failure does not move the process to "/".
    if (n <= 0) {
        return;
    }
    // A program in the root folder has an empty run directory; its current folder is the root.
    // A failed change leaves relative paths resolving where the program was started.
    (void)::chdir(recordedRunDirectory.empty() ? "/" : recordedRunDirectory.c_str());
}

Text runDirectory() {
    return Text(recordedRunDirectory);
}

} // namespace quarnel
