#include "FileList.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

namespace {

constexpr size_t blockBytes = size_t{1} << 20;

} // namespace

void createFileList(FileList& list) {
    clearFileList(list);
}

void clearFileList(FileList& list) {
    list.blocks_.clear();
    list.blockUsed_ = 0;
    list.blockSize_ = 0;
    std::deque<const char*>().swap(list.starts_);
    list.report_ = WalkReport();
}

void appendToFileList(FileList& list, const Text& path) {
    appendToFileList(list, path.view(), {});
}

void appendToFileList(FileList& list, std::string_view folder, std::string_view name) {
    const size_t size = folder.size() + name.size() + 1;
    if (list.blocks_.empty() || list.blockSize_ - list.blockUsed_ < size) {
        // A path longer than a block gets one of its own size.
        const size_t blockSize = std::max(blockBytes, size);
        list.blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        list.blockSize_ = blockSize;
        list.blockUsed_ = 0;
    }
    char* at = list.blocks_.back().get() + list.blockUsed_;
    // An empty view may have no data at all, which memcpy must not be given.
    if (!folder.empty()) {
        std::memcpy(at, folder.data(), folder.size());
    }
    if (!name.empty()) {
        std::memcpy(at + folder.size(), name.data(), name.size());
    }
    at[size - 1] = '\0';
    list.blockUsed_ += size;
    list.starts_.push_back(at);
}

int32_t fileListSize(const FileList& list) {
    return static_cast<int32_t>(list.starts_.size());
}

std::string_view fileListView(const FileList& list, int32_t i) {
    // A path holds no zero byte: it ends at its terminator.
    return list.starts_.at(static_cast<size_t>(i - 1));
}

Text fileListPath(const FileList& list, int32_t i) {
    return Text(fileListView(list, i));
}

WalkReport& walkReport(FileList& list) {
    return list.report_;
}

const WalkReport& walkReport(const FileList& list) {
    return list.report_;
}

void releaseFileList(FileList& list) {
    clearFileList(list);
    std::vector<std::unique_ptr<char[]>>().swap(list.blocks_);
}

} // namespace quarnel
