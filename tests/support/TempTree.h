#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// A scratch folder for one test that writes exact bytes under exact names (GBK, invalid UTF-8,
// newlines) and removes itself, whatever permissions the test left behind.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The folder's path, without a trailing separator.
    const std::string& root() const { return root_; }
    // root() + "/" + relative.
    std::string path(std::string_view relative) const;

    // Writes a file with exactly these bytes, creating its folders.
    void file(std::string_view relative, std::string_view bytes = {});
    void folder(std::string_view relative);
    void symlink(std::string_view target, std::string_view relative);
    void fifo(std::string_view relative);
    // Writes a file with exactly these bytes at relative, whatever its length: the folders are
    // made one at a time, relative to the one above, so that a path longer than PATH_MAX works.
    // Gives its full path.
    std::string longFile(std::string_view relative, std::string_view bytes = {});
    // The bytes of a file, or "<missing>" when it cannot be read.
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::string root_;
};

} // namespace quarnel
