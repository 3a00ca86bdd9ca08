#pragma once

#include "AppState.h"
#include "FolderWalk.h"

#include <string>
#include <vector>

namespace quarnel {

// The paths a walk of folder lists, in its order.
inline std::vector<std::string> walkPaths(const std::string& folder,
                                          ReadAhead readAhead = ReadAhead::WhenCold) {
    AppState state;
    collectTree(state, Text(folder), {}, true, readAhead);
    std::vector<std::string> paths;
    for (int32_t i = 1; i <= fileListSize(state.fileList); ++i) {
        paths.push_back(fileListPath(state.fileList, i).str());
    }
    return paths;
}

} // namespace quarnel
