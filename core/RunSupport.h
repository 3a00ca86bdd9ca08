#pragma once

#include "RunView.h"

#include <cstdint>

// What the search run and the conversion run share.

// Marks a run as in progress for its whole length, so that events pumped inside it cannot start
// another one.
class RunGuard {
public:
    RunGuard();
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
};

// The set-up both runs share, in this order: resultList emptied, the file list cleared,
// progress at 0, the folder walked. Gives the number of files, the run's fixed bound.
int32_t clearAndWalk(RunView& view);
