#pragma once

namespace quarnel {

// The window's event pump behind pumpEvents: every waiting event is handled, then the call
// returns. A quit request is left for the main loop. Does nothing without an application.
void pumpQtEvents();

// Makes pumpQtEvents the pump that pumpEvents calls.
void installQtEventPump();

} // namespace quarnel
