#include "FileChecks.h"

#include "FileServices.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnel {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return "file";
    }
    if (S_ISDIR(mode)) {
        return "folder";
    }
    if (S_ISLNK(mode)) {
        return "link";
    }
    if (S_ISFIFO(mode)) {
        return "fifo";
    }
    if (S_ISSOCK(mode)) {
        return "socket";
    }
    return "device";
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

void snapshotInto(const std::string& root, const std::string& relative,
                  std::map<std::string, std::string>& out) {
    for (const std::string& name : namesIn(root + relative)) {
        std::string entry = relative + "/" + name;
        std::string path = root + entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            out[entry] = "<vanished>";
            continue;
        }
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        std::string description = kindOf(st.st_mode) + " " + mode + " " +
                                  std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) +
                                  " links " + std::to_string(st.st_nlink);
        if (S_ISREG(st.st_mode)) {
            description += " [" + fileContent(path) + "]";
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            description += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        }
        out[entry] = description;
        if (S_ISDIR(st.st_mode)) {
            snapshotInto(root, entry, out);
        }
    }
}

} // namespace

std::map<std::string, std::string> snapshotTree(const std::string& root) {
    std::map<std::string, std::string> out;
    snapshotInto(root, "", out);
    return out;
}

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder)) {
        if (isTemporaryFileName(name)) {
            found.push_back(name);
        }
    }
    return found;
}

std::string fileContent(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "<missing>";
    }
    std::string bytes;
    char chunk[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace quarnel
