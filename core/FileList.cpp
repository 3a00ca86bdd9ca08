#include "FileList.h"

namespace quarnel {

void createFileList(FileList& list) {
    clearFileList(list);
}

void clearFileList(FileList& list) {
    list.paths_.clear();
    list.report_ = WalkReport();
}

void appendToFileList(FileList& list, const Text& path) {
    list.paths_.push_back(path);
}

int32_t fileListSize(const FileList& list) {
    return static_cast<int32_t>(list.paths_.size());
}

Text fileListPath(const FileList& list, int32_t i) {
    return list.paths_.at(static_cast<size_t>(i - 1));
}

WalkReport& walkReport(FileList& list) {
    return list.report_;
}

const WalkReport& walkReport(const FileList& list) {
    return list.report_;
}

void releaseFileList(FileList& list) {
    std::vector<Text>().swap(list.paths_);
    list.report_ = WalkReport();
}

} // namespace quarnel
