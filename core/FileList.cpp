#include "FileList.h"

namespace quarnel {

void createFileList(FileList& list) {
    clearFileList(list);
}

void clearFileList(FileList& list) {
    list.paths_.clear();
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

void releaseFileList(FileList& list) {
    std::vector<Text>().swap(list.paths_);
}

} // namespace quarnel
