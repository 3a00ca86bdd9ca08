#pragma once

namespace quarnel {

struct AppState;
class MainWindow;

// Connects the window's events to the handlers of core, each with a view of this window and
// the program's state; closing the window asks a run under way to stop, after asking the user
// during a conversion.
void installHandlers(MainWindow& window, AppState& state);

} // namespace quarnel
