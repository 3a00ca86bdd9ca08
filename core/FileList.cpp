#include "FileList.h"

#include <vector>

namespace {
std::vector<Text> fileList;
}

void createFileList() {
    fileList.clear();
}

void clearFileList() {
    fileList.clear();
}

void appendToFileList(const Text& path) {
    fileList.push_back(path);
}

int32_t fileListSize() {
    return static_cast<int32_t>(fileList.size());
}

Text fileListPath(int32_t i) {
    return fileList.at(static_cast<size_t>(i - 1));
}

void releaseFileList() {
    std::vector<Text>().swap(fileList);
}
