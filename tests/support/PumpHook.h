#pragma once

#include "EventPump.h"

#include <functional>

namespace quarnel {

// Runs a test's own code at every pumpEvents, as events a user sends during a run would, for
// as long as it lives.
class PumpHook {
public:
    explicit PumpHook(std::function<void()> onPump) {
        current() = std::move(onPump);
        previous_ = setEventPump([] {
            if (current()) {
                current()();
            }
        });
    }
    ~PumpHook() {
        setEventPump(previous_);
        current() = nullptr;
    }
    PumpHook(const PumpHook&) = delete;
    PumpHook& operator=(const PumpHook&) = delete;

private:
    static std::function<void()>& current() {
        static std::function<void()> hook;
        return hook;
    }
    EventPump previous_;
};

} // namespace quarnel
