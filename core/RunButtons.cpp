#include "Handlers.h"

namespace quarnel {

namespace {

// The run button's own click while its run is under way: the button reads 停止 then.
bool stopsItsOwnRun(AppState& state, RunKind kind) {
    if (!state.runInProgress || state.runKind != kind) {
        return false;
    }
    requestStop(state);
    return true;
}

} // namespace

void runOrStopSearch(AppState& state, FormView& view) {
    if (!stopsItsOwnRun(state, RunKind::Search)) {
        runSearch(state, view);
    }
}

void runOrStopConvert(AppState& state, FormView& view) {
    if (!stopsItsOwnRun(state, RunKind::Convert)) {
        runConvert(state, view);
    }
}

bool mayClose(AppState& state, FormView& view) {
    // A search or an undo ends at its next pump and loses nothing; a conversion cut short
    // leaves a tree half converted, which the user should choose.
    if (state.runInProgress && state.runKind == RunKind::Convert) {
        return view.confirm("转换尚未完成，确定退出吗？");
    }
    return true;
}

} // namespace quarnel
