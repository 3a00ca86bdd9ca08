#pragma once

#include "FileWriteSteps.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace quarnel {

// Holds a conversion's writer after its nth rename until the test opens the gate (or a minute
// has passed), so that a click made from a pump lands between two files however the threads
// are scheduled. One at a time, for as long as it lives.
class RenameGate {
public:
    explicit RenameGate(int n) {
        renames() = 0;
        holdAfter() = n;
        opened() = false;
        setFileWriteStepHook(&onStep);
    }
    ~RenameGate() {
        opened() = true;
        setFileWriteStepHook(nullptr);
    }
    RenameGate(const RenameGate&) = delete;
    RenameGate& operator=(const RenameGate&) = delete;

    void open() { opened() = true; }
    // Files renamed so far.
    int renamed() const { return renames(); }

private:
    static std::atomic<int>& renames() {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& holdAfter() {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<bool>& opened() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    static void onStep(FileWriteStep step) {
        if (step == FileWriteStep::Renamed && ++renames() == holdAfter()) {
            for (int k = 0; k < 60000 && !opened(); ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
};

} // namespace quarnel
