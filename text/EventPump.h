#pragma once

namespace quarnel {

// Long work yields to the window through this one call. The text layer knows no window, so
// the window installs its pump at start-up; until then pumping does nothing.
using EventPump = void (*)();

// Lets every waiting window event through, then returns.
void pumpEvents();

// Installs the pump that pumpEvents calls (nullptr: none); gives back the one it replaces.
EventPump setEventPump(EventPump pump);

} // namespace quarnel
