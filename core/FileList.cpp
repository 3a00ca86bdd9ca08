#include "FileList.h"

#include "ByteBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quarnel {

namespace {

constexpr size_t storageUnit = size_t{2} << 20;
constexpr size_t firstBlockBytes = size_t{64} << 10;
constexpr size_t pageEntries = storageUnit / sizeof(const char*);
// Enough pages for every position an int32_t can number.
constexpr size_t directoryEntries = (size_t{1} << 31) / pageEntries;

// size bytes; from a unit or more, rounded up to whole units of large pages. Throws as new does
// when they cannot be had.
ListStorage allocateStorage(size_t size) {
    if (size < storageUnit) {
        auto* p = static_cast<char*>(std::malloc(size));
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        return ListStorage(p);
    }
    const size_t rounded = (size + storageUnit - 1) / storageUnit * storageUnit;
    char* p = mapLargePages(rounded);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return ListStorage(p, ListStorageFree{rounded});
}

} // namespace

void ListStorageFree::operator()(char* p) const {
    if (mapped > 0) {
        unmapLargePages(p, mapped);
    } else {
        std::free(p);
    }
}

void createFileList(FileList& list) {
    clearFileList(list);
}

void clearFileList(FileList& list) {
    list.blocks_.clear();
    list.blockUsed_ = 0;
    list.blockSize_ = 0;
    list.pages_.clear();
    list.size_.store(0, std::memory_order_release);
    list.report_ = WalkReport();
}

void appendToFileList(FileList& list, const Text& path) {
    appendToFileList(list, path.view(), {});
}

void appendToFileList(FileList& list, std::string_view folder, std::string_view name) {
    const size_t size = folder.size() + name.size() + 1;
    if (list.blocks_.empty() || list.blockSize_ - list.blockUsed_ < size) {
        // Each block twice the last, up to a unit; a path longer than that gets one of its own
        // size.
        const size_t blockSize =
            std::max(std::clamp(list.blockSize_ * 2, firstBlockBytes, storageUnit), size);
        list.blocks_.push_back(allocateStorage(blockSize));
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
    const auto index = static_cast<size_t>(list.size_.load(std::memory_order_relaxed));
    if (index % pageEntries == 0) {
        if (!list.directory_) {
            list.directory_ = std::make_unique_for_overwrite<const char**[]>(directoryEntries);
        }
        list.pages_.push_back(allocateStorage(pageEntries * sizeof(const char*)));
        list.directory_[index / pageEntries] =
            reinterpret_cast<const char**>(list.pages_.back().get());
    }
    list.directory_[index / pageEntries][index % pageEntries] = at;
    list.size_.store(static_cast<int32_t>(index + 1), std::memory_order_release);
}

int32_t fileListSize(const FileList& list) {
    return list.size_.load(std::memory_order_acquire);
}

std::string_view fileListView(const FileList& list, int32_t i) {
    if (i < 1 || i > list.size_.load(std::memory_order_acquire)) {
        throw std::out_of_range("fileListView");
    }
    const auto index = static_cast<size_t>(i - 1);
    // A path holds no zero byte: it ends at its terminator.
    return list.directory_[index / pageEntries][index % pageEntries];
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
    std::vector<ListStorage>().swap(list.blocks_);
    std::vector<ListStorage>().swap(list.pages_);
    list.directory_.reset();
}

} // namespace quarnel
