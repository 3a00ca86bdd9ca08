#pragma once

namespace quarnel {

class MainWindow;

// The handler of the window's size changes: keeps the window at least 968 x 584 (outer size)
// and lets the lower panes take the extra room, the result list a third of the extra width,
// the preview the rest, both all of the extra height, with the status line and the progress
// bar kept at the bottom. The first three bands never move.
void layoutOnResize(MainWindow& window);

} // namespace quarnel
