#pragma once

#include "AppState.h"
#include "ExtensionTable.h"
#include "FormView.h"
#include "SearchMatch.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace quarnel {

// Marks a run as in progress for its whole length, so that events pumped inside it cannot start
// another one, and shows it on the run buttons meanwhile. A new run starts with no stop asked,
// and with the budget of what it may take sized afresh (runBudget).
class RunGuard {
public:
    RunGuard(AppState& state, FormView& view, RunKind kind);
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    AppState& state_;
    FormView& view_;
    RunKind kind_;
};

// The extension boxes, the further suffixes and their case as the view shows them now.
SuffixPick suffixPickOf(FormView& view);

// What the search boxes ask for now.
SearchKey searchKeyOf(FormView& view);

// Whether the run under way should go on.
inline bool keepGoing(const AppState& state) {
    return !state.stopRequested;
}

// resultList emptied for a run's new list; the dry run whose list it held goes with it.
void clearResultList(AppState& state, FormView& view);

// The conversion's set-up, in this order: resultList emptied, the file list cleared, progress
// at 0, the folder walked, clearing the leftovers of killed writers of ours older than the run
// (each then listed). Gives the number of files, the run's fixed bound. A dry run's walk
// (clearLeftovers false) removes nothing: it changes nothing in the tree.
int32_t clearAndWalk(AppState& state, FormView& view, bool clearLeftovers = true);

// Work begun at once on a thread of its own, so that work waiting on the disk never holds the
// window. finish() waits for it while this thread lets events through every few milliseconds,
// and rethrows what it threw. Only inside a RunGuard, so that the events let through cannot
// start another run.
class AsideWork {
public:
    explicit AsideWork(std::function<void()> work);
    ~AsideWork(); // waits as finish() does, but drops what the work threw
    AsideWork(const AsideWork&) = delete;
    AsideWork& operator=(const AsideWork&) = delete;
    void finish();

private:
    void runWork();
    void waitLettingEventsThrough();

    std::function<void()> work_; // run once, on the work's thread (or this one, with none)
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false; // guarded by mutex_
    // Set by the work's thread before done_, read by this one after it: guarded by mutex_'s
    // hand-over.
    std::exception_ptr failure_;
    std::jthread thread_;
};

// As clearAndWalk, but the folder is walked on a thread of its own while this one lets events
// through every few milliseconds: a folder read that waits on the disk then never holds the
// window. listed is told the list's size as each file is added, on the walk's thread.
int32_t clearAndWalkAside(AppState& state, FormView& view,
                          const std::function<void(int32_t)>& listed);

} // namespace quarnel
