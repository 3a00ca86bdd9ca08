/*
 * Keeps the one pump function pointer behind pumpEvents, which does nothing while that pointer is
 * null.
 */
#include "EventPump.h"

namespace quarnel {

namespace {
EventPump installedPump = nullptr;
}

void pumpEvents() {
    if (installedPump != nullptr) {
        installedPump();
    }
}

EventPump setEventPump(EventPump pump) {
    EventPump previous = installedPump;
    installedPump = pump;
    return previous;
}

} // namespace quarnel
