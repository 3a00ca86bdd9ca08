/*
 * Registers Qt's event processing as the program's event pump.
 */
#include "QtEventPump.h"

#include "EventPump.h"

#include <QCoreApplication>

void pumpQtEvents() {
    // Without an application object, pumping does nothing.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}

void installQtEventPump() {
    setEventPump(pumpQtEvents);
}
