#include "QtEventPump.h"

#include "EventPump.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quarnel {

namespace {

// Runs pump many times per file. Handling events, and above all repainting what changed since
// the last time, costs far more than the work between two pumps, so events are let through at
// most once per slice: still far quicker than a person notices.
constexpr qint64 sliceNanoseconds = 5'000'000;

} // namespace

void pumpQtEvents() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    static QElapsedTimer sinceLast;
    if (sinceLast.isValid() && sinceLast.nsecsElapsed() < sliceNanoseconds) {
        return;
    }
    QCoreApplication::processEvents();
    sinceLast.start();
}

void installQtEventPump() {
    setEventPump(pumpQtEvents);
}

} // namespace quarnel
