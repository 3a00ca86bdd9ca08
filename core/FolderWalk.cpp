#include "FolderWalk.h"

#include "EventPump.h"
#include "FileList.h"
#include "FileServices.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int32_t readOnlyBit = 1;
constexpr int32_t hiddenBit = 2;
constexpr int32_t directoryBit = 16;
constexpr int32_t attributeBits = 0x37;

const Text separator("/");
const Text everyEntry("*.*");
const Text thisFolder(".");
const Text parentFolder("..");

bool stopRequested = false;
int walkDepth = 0;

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
    const int32_t wanted = attributeMask & attributeBits;
    int32_t attributes = 0;
    if (type == S_IFDIR) {
        attributes |= directoryBit;
    }
    if (entry->d_name[0] == '.') {
        attributes |= hiddenBit;
    }
    // The read-only bit costs a stat of its own, so it is looked up only when asked for.
    struct stat st {};
    if ((wanted & readOnlyBit) != 0 &&
        ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        permissionsDenyWriting(st)) {
        attributes |= readOnlyBit;
    }
    return (attributes & wanted) != 0;
}

bool isListedName(const Text& name) {
    return !name.empty() && name != thisFolder && name != parentFolder &&
           !isTemporaryFileName(name.view());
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
    return bitAnd(fileAttributes(path), directoryBit) != 0;
}

void collectFolderFiles(const Text& folder) {
    FindState state;
    Text name = findFile(concatText(folder, everyEntry), 0, true, state);
    if (isListedName(name)) {
        appendToFileList(concatText(folder, name));
    }
    // The last request, the one that ends the enumeration, is pumped for too, so a folder
    // without files still lets events through once.
    while (true) {
        pumpEvents();
        name = stopRequested ? Text() : findFile(Text(), 0, true, state);
        if (name.empty()) {
            break;
        }
        if (isListedName(name)) {
            appendToFileList(concatText(folder, name));
        }
    }
    closeFind(state);
}

void stopWalk() {
    stopRequested = walkDepth > 0;
}

void collectTree(const Text& folder) {
    struct Depth {
        Depth() {
            if (walkDepth++ == 0) {
                stopRequested = false;
            }
        }
        ~Depth() { --walkDepth; }
    } depth;
    const Text base = textRight(folder, 1) == separator ? folder : concatText(folder, separator);
    collectFolderFiles(base);
    FindState state;
    Text name = findFile(concatText(base, everyEntry), directoryBit, false, state);
    while (!name.empty() && !stopRequested) {
        if (name != thisFolder && name != parentFolder) {
            Text subfolder = concatText(base, name);
            // An entry that stopped being a folder since it was listed is passed over.
            if (isDirectory(subfolder)) {
                collectTree(subfolder);
            }
        }
        name = stopRequested ? Text() : findFile(Text(), directoryBit, false, state);
    }
    closeFind(state);
}
