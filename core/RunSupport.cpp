#include "RunSupport.h"

#include "FolderWalk.h"
#include "Handlers.h"
#include "Text.h"

namespace quarnel {

RunGuard::RunGuard(AppState& state, FormView& view, RunKind kind)
    : state_(state), view_(view), kind_(kind) {
    state_.runInProgress = true;
    state_.runKind = kind;
    state_.stopRequested = false;
    view_.setRunning(true, kind);
}

RunGuard::~RunGuard() {
    state_.runInProgress = false;
    view_.setRunning(false, kind_);
}

int32_t progressPosition(int32_t i, int32_t m) {
    // The quotient first, then the product: m = 100, i = 29 gives 28, not 29.
    double quotient = static_cast<double>(i) / static_cast<double>(m);
    return truncateToInteger(quotient * 100.0);
}

int32_t clearAndWalk(AppState& state, FormView& view, const std::function<void(int32_t)>& listed) {
    view.clearResults();
    clearFileList(state.fileList);
    view.setProgress(0);
    collectTree(state, view.pathText(), listed);
    return fileListSize(state.fileList);
}

} // namespace quarnel
