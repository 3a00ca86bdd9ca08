#include "FindFile.h"

#include "FileAttributes.h"
#include "FileServices.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace quarnel {

namespace {

// The entry's file type, taken from the directory itself where the file system records it.
mode_t entryType(DIR* dir, const dirent* entry) {
    switch (entry->d_type) {
    case DT_DIR:
        return S_IFDIR;
    case DT_REG:
        return S_IFREG;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return 0;
        }
        return st.st_mode & S_IFMT;
    }
}

bool accepts(DIR* dir, const dirent* entry, int32_t attributeMask, bool filesOnly) {
    const mode_t type = entryType(dir, entry);
    // Only regular files count as files: reading a FIFO or a device could block for ever.
    if (filesOnly) {
        return type == S_IFREG;
    }
    const int32_t wanted = attributeMask & enumeratedAttributes;
    int32_t attributes = 0;
    if (type == S_IFDIR) {
        attributes |= directoryAttribute;
    }
    if (entry->d_name[0] == '.') {
        attributes |= hiddenAttribute;
    }
    // The read-only bit costs a stat of its own, so it is looked up only when asked for.
    struct stat st {};
    if ((wanted & readOnlyAttribute) != 0 &&
        ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        permissionsDenyWriting(st)) {
        attributes |= readOnlyAttribute;
    }
    return (attributes & wanted) != 0;
}

} // namespace

FindState::~FindState() {
    closeFind(*this);
}

Text findFile(const Text& pattern, int32_t attributeMask, bool filesOnly, FindState& state) {
    if (!pattern.empty()) {
        closeFind(state);
        // The pattern is a folder followed by a wildcard that stands for every entry.
        std::string_view p = pattern.view();
        size_t slash = p.find_last_of('/');
        std::string folder =
            slash == std::string_view::npos ? "." : std::string(p.substr(0, slash + 1));
        state.dir_ = ::opendir(folder.c_str());
        if (state.dir_ == nullptr) {
            return {};
        }
    } else if (!state.isOpen()) {
        return {};
    }
    while (const dirent* entry = ::readdir(state.dir_)) {
        if (accepts(state.dir_, entry, attributeMask, filesOnly)) {
            return Text(entry->d_name);
        }
    }
    closeFind(state);
    return {};
}

void closeFind(FindState& state) {
    if (state.dir_ != nullptr) {
        ::closedir(state.dir_);
        state.dir_ = nullptr;
    }
}

bool isDirectory(const Text& path) {
    return bitAnd(fileAttributes(path), directoryAttribute) != 0;
}

} // namespace quarnel
