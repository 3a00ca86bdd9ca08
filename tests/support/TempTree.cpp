/*
 * Gives a test its own folder under /tmp, fills it on request, and removes it when the object
 * goes. The mkdtemp name kept in root_ is the base that path() puts before each relative name, and
 * the destructor hands it to removeAt. Setup calls that fail throw through fail, read and exists
 * answer with a value instead, and removal carries on past failed calls, since it runs in a
 * destructor.
 */
#include "TempTree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void makeParents(const std::string& path) {
    // Starting at 1 steps over the leading slash, which would give an empty parent. For /tmp/t/a/b
    // it makes /tmp, /tmp/t and /tmp/t/a, and leaves b to the caller.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string parent = path.substr(0, slash);
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
            fail("mkdir " + parent);
        }
    }
}

// Removes parent's entry name without following links, opening up folders the test made
// unreadable; relative to open folders, so trees deeper than PATH_MAX go too.
void removeAt(int parent, const std::string& name) {
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes a link fail with another error, so the chmod, which would follow it, is not
    // reached for one.
    if (fd < 0 && errno == EACCES) {
        ::fchmodat(parent, name.c_str(), 0700, 0);
        fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    ::fchmod(fd, 0700);
    // The names are all read before the first removal, so that the folder does not change while
    // readdir goes through it.
    std::vector<std::string> names;
    // closedir also closes the descriptor its stream was given, hence the dup: fd is still needed
    // to remove the entries.
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (dirent* entry = ::readdir(dir)) {
            std::string n = entry->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        ::closedir(dir);
    }
    for (const std::string& n : names) {
        removeAt(fd, n);
    }
    ::close(fd);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void removeTree(const std::string& path) {
    removeAt(AT_FDCWD, path);
}

} // namespace

TempTree::TempTree() {
    char pattern[] = "/tmp/quarnel-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fail("mkdtemp");
    }
    root_ = pattern;
}

TempTree::~TempTree() {
    removeTree(root_);
}

std::string TempTree::longFile(std::string_view relative, std::string_view bytes) {
    int at = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    // For a//b/c.txt this makes a, skips the empty name between the two slashes, makes b, and
    // leaves c.txt from start onwards as the file's name.
    for (size_t slash = relative.find('/'); at >= 0 && slash != std::string_view::npos;
         slash = relative.find('/', start)) {
        const std::string name(relative.substr(start, slash - start));
        start = slash + 1;
        if (name.empty()) {
            continue;
        }
        if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) {
            fail("mkdirat " + name);
        }
        // Opened before the folder above is closed, so the kernel is given one name at a time and
        // never the long path.
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    if (at < 0) {
        fail("open a folder of " + std::string(relative.substr(0, 64)));
    }
    const std::string name(relative.substr(start));
    const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(at);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        fail("write " + name);
    }
    ::close(fd);
    return path(relative);
}

std::string TempTree::path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
}

void TempTree::file(std::string_view relative, std::string_view bytes) {
    std::string p = path(relative);
    makeParents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail("open " + p);
    }
    bool ok = bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    if (!ok) {
        fail("write " + p);
    }
}

void TempTree::folder(std::string_view relative) {
    std::string p = path(relative);
    makeParents(p);
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
        fail("mkdir " + p);
    }
}

void TempTree::symlink(std::string_view target, std::string_view relative) {
    std::string p = path(relative);
    makeParents(p);
    // The target is stored as given, not put under root(). A name that is already there is an
    // error, unlike in folder.
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0) {
        fail("symlink " + p);
    }
}

void TempTree::fifo(std::string_view relative) {
    std::string p = path(relative);
    makeParents(p);
    if (::mkfifo(p.c_str(), 0644) != 0) {
        fail("mkfifo " + p);
    }
}

std::string TempTree::read(std::string_view relative) const {
    std::string p = path(relative);
    // O_NONBLOCK lets a pipe without a writer open at once; it then reads as empty instead of
    // hanging the test.
    int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "<missing>";
    }
    std::string bytes;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool TempTree::exists(std::string_view relative) const {
    // lstat looks at the link itself, so a dangling link exists too.
    struct stat st {};
    return ::lstat(path(relative).c_str(), &st) == 0;
}

} // namespace quarnel
