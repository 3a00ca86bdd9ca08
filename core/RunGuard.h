#pragma once

// Marks a run as in progress for its whole length, so that events pumped inside it cannot start
// another one; and ends a walk still under way when the window goes away.
class RunGuard {
public:
    RunGuard();
    ~RunGuard();
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
};
