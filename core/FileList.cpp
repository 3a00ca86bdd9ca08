#include "FileList.h"

namespace quarnel {

void createFileList(FileList& list) {
    clearFileList(list);
}

void clearFileList(FileList& list) {
    list.bytes_.clear();
    list.starts_.clear();
    list.report_ = WalkReport();
}

void appendToFileList(FileList& list, const Text& path) {
    appendToFileList(list, path.view(), {});
}

void appendToFileList(FileList& list, std::string_view folder, std::string_view name) {
    list.starts_.push_back(list.bytes_.size());
    list.bytes_.insert(list.bytes_.end(), folder.begin(), folder.end());
    list.bytes_.insert(list.bytes_.end(), name.begin(), name.end());
    list.bytes_.push_back('\0');
}

int32_t fileListSize(const FileList& list) {
    return static_cast<int32_t>(list.starts_.size());
}

std::string_view fileListView(const FileList& list, int32_t i) {
    const size_t at = static_cast<size_t>(i - 1);
    const size_t start = list.starts_.at(at);
    const size_t end = at + 1 < list.starts_.size() ? list.starts_[at + 1] : list.bytes_.size();
    return {list.bytes_.data() + start, end - start - 1};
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
    std::vector<char>().swap(list.bytes_);
    std::vector<size_t>().swap(list.starts_);
    list.report_ = WalkReport();
}

} // namespace quarnel
