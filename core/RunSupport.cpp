#include "RunSupport.h"

#include "EventPump.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "RunBudget.h"
#include "Text.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace quarnel {

namespace {

constexpr std::chrono::milliseconds letEventsThroughEvery{5};

// What comes before every walk of a run: resultList emptied, the file list cleared, progress at 0.
void clearForWalk(AppState& state, FormView& view) {
    clearResultList(state, view);
    clearFileList(state.fileList);
    view.setProgress(0);
}

} // namespace

void clearResultList(AppState& state, FormView& view) {
    if (state.dryRun) {
        state.dryRun.reset();
        view.setPendingApply(0);
    }
    view.clearResults();
}

RunGuard::RunGuard(AppState& state, FormView& view, RunKind kind)
    : state_(state), view_(view), kind_(kind) {
    // What this run may take, as the system stands now.
    startRunBudget();
    state_.runInProgress = true;
    state_.runKind = kind;
    state_.stopRequested = false;
    view_.setRunning(true, kind);
}

RunGuard::~RunGuard() {
    state_.runInProgress = false;
    view_.setRunning(false, kind_);
}

SuffixPick suffixPickOf(FormView& view) {
    SuffixPick pick;
    for (int row = 0; row < extensionCount; ++row) {
        pick.ticked[static_cast<size_t>(row)] = view.extensionChecked(row);
    }
    pick.more = suffixesOf(view.moreSuffixes());
    pick.ignoreCase = view.suffixCaseIgnored();
    return pick;
}

SearchKey searchKeyOf(FormView& view) {
    SearchKey key{view.utf8Checked(), view.searchText(), view.searchTextUtf8()};
    key.autoEncoding = view.autoEncodingChecked();
    key.ignoreCase = !view.matchCaseChecked();
    key.wholeWord = view.wholeWordChecked();
    return key;
}

int32_t progressPosition(int32_t i, int32_t m) {
    // The quotient first, then the product: m = 100, i = 29 gives 28, not 29.
    double quotient = static_cast<double>(i) / static_cast<double>(m);
    return truncateToInteger(quotient * 100.0);
}

int32_t clearAndWalk(AppState& state, FormView& view, bool clearLeftovers) {
    const int64_t started = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    clearForWalk(state, view);
    const WalkOptions options = walkOptionsOf(view.excludedFolderNames());
    collectTree(state, view.pathText(), {}, true, ReadAhead::WhenCold,
                clearLeftovers ? std::optional(started) : std::nullopt, options);
    for (const Text& path : walkReport(state.fileList).removedLeftovers) {
        view.listConverted(path, ConvertOutcome::LeftoverRemoved, 0, std::nullopt);
    }
    return fileListSize(state.fileList);
}

AsideWork::AsideWork(std::function<void()> work) : work_(std::move(work)) {
    try {
        thread_ = std::jthread([this] { runWork(); });
    } catch (const std::exception&) {
        // No thread to be had, or no memory for one: done here, and the window waits for it.
        runWork();
    }
}

void AsideWork::runWork() {
    try {
        work_();
    } catch (...) {
        failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_one();
}

AsideWork::~AsideWork() {
    waitLettingEventsThrough();
}

void AsideWork::finish() {
    waitLettingEventsThrough();
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void AsideWork::waitLettingEventsThrough() {
    std::unique_lock lock(mutex_);
    while (!done_) {
        ended_.wait_for(lock, letEventsThroughEvery);
        lock.unlock();
        pumpEvents();
        lock.lock();
    }
}

int32_t clearAndWalkAside(AppState& state, FormView& view,
                          const std::function<void(int32_t)>& listed) {
    clearForWalk(state, view);
    const Text folder = view.pathText();
    const WalkOptions options = walkOptionsOf(view.excludedFolderNames());
    // Nothing else touches the file list while a run lasts.
    AsideWork([&] {
        collectTree(state, folder, listed, false, ReadAhead::WhenCold, std::nullopt, options);
    }).finish();
    // A walk that cannot let events through lets them through once at its end, as a walk
    // of an empty tree does.
    pumpEvents();
    return fileListSize(state.fileList);
}

} // namespace quarnel
