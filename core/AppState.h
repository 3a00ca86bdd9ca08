#pragma once

#include "DryRun.h"
#include "FileList.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quarnel {

// What is under way while runInProgress holds: its own button stops it, the other waits.
enum class RunKind {
    Search,
    Convert,
    DryRun, // a conversion that writes nothing: convertButton's run too
    Undo,
};

// Everything the program keeps from one event to the next. The window's own state lives in
// its controls; this is the rest.
struct AppState {
    AppState() { createFileList(fileList); }
    ~AppState() { releaseFileList(fileList); }
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    FileList fileList;
    // A search or a conversion is under way; a second one is refused meanwhile.
    bool runInProgress = false;
    RunKind runKind = RunKind::Search;
    // The one way to end a run early: the run and its walk end at their next pump. A new run
    // starts with it cleared. Read by a run's own threads too.
    std::atomic<bool> stopRequested = false;
    // The last dry run, while its list is shown: the files 写入 N 个文件 would write.
    std::optional<DryRun> dryRun;
    // Counts the user's changes of what a conversion depends on (the folder, the choice, the
    // boxes), so that a dry run sees whether any came while it ran.
    uint64_t choiceChanges = 0;
    // Counts the previews begun; a preview that lets events through sees from it whether a
    // later selection has taken the pane over meanwhile.
    uint64_t previewSerial = 0;
};

// Asks the run under way, if any, to end at its next pump; for a window that goes away.
inline void requestStop(AppState& state) {
    state.stopRequested = true;
}

} // namespace quarnel
