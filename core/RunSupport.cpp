#include "RunSupport.h"

#include "EventPump.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "Text.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quarnel {

namespace {

constexpr std::chrono::milliseconds letEventsThroughEvery{5};

// What comes before every walk of a run: resultList emptied, the file list cleared, progress at 0.
void clearForWalk(AppState& state, FormView& view) {
    view.clearResults();
    clearFileList(state.fileList);
    view.setProgress(0);
}

} // namespace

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

int32_t clearAndWalk(AppState& state, FormView& view) {
    clearForWalk(state, view);
    collectTree(state, view.pathText());
    return fileListSize(state.fileList);
}

int32_t clearAndWalkAside(AppState& state, FormView& view,
                          const std::function<void(int32_t)>& listed) {
    clearForWalk(state, view);
    const Text folder = view.pathText();
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    {
        // Nothing else touches the file list while a run lasts, and the events let through
        // meanwhile cannot start another run.
        std::jthread walker([&] {
            try {
                collectTree(state, folder, listed, false);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
        std::unique_lock lock(mutex);
        while (!done) {
            ended.wait_for(lock, letEventsThroughEvery);
            lock.unlock();
            pumpEvents();
            lock.lock();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    // A walk that cannot let events through lets them through once at its end, as a walk
    // of an empty tree does.
    pumpEvents();
    return fileListSize(state.fileList);
}

} // namespace quarnel
