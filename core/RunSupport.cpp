#include "RunSupport.h"

#include "FileList.h"
#include "FolderWalk.h"
#include "Runs.h"
#include "Text.h"

namespace {
bool running = false;
}

RunGuard::RunGuard() {
    running = true;
}

RunGuard::~RunGuard() {
    running = false;
}

bool isRunInProgress() {
    return running;
}

int32_t progressPosition(int32_t i, int32_t m) {
    // The quotient first, then the product: m = 100, i = 29 gives 28, not 29.
    double quotient = static_cast<double>(i) / static_cast<double>(m);
    return truncateToInteger(quotient * 100.0);
}

int32_t clearAndWalk(RunView& view) {
    view.clearResults();
    clearFileList();
    view.setProgress(0);
    collectTree(view.pathText());
    return fileListSize();
}
