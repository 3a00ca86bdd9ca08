#include "Handlers.h"

namespace quarnel {

namespace {

// The run button's own click while its run is under way: the button reads 停止 then.
bool stopsItsOwnRun(AppState& state, RunKind kind) {
    // A dry run is convertButton's too.
    const bool own =
        state.runKind == kind || (kind == RunKind::Convert && state.runKind == RunKind::DryRun);
    if (!state.runInProgress || !own) {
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
    if (stopsItsOwnRun(state, RunKind::Convert)) {
        return;
    }
    if (state.dryRun && state.dryRun->applicable) {
        applyDryRun(state, view);
    } else {
        runConvert(state, view);
    }
}

void noteChoiceChanged(AppState& state, FormView& view) {
    ++state.choiceChanges;
    if (state.dryRun && state.dryRun->applicable) {
        state.dryRun->applicable = false;
        // While the dry run goes, the button reads 停止; it offers nothing at its end.
        if (!state.runInProgress) {
            view.setPendingApply(0);
        }
    }
}

bool mayClose(AppState& state, FormView& view) {
    // A search, a dry run or an undo ends at its next pump and loses nothing; a conversion cut
    // short leaves a tree half converted, which the user should choose.
    if (state.runInProgress && state.runKind == RunKind::Convert) {
        return view.confirm("转换尚未完成，确定退出吗？");
    }
    return true;
}

} // namespace quarnel
