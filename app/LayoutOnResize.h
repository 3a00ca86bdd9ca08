#pragma once

namespace quarnel {

class MainWindow;

// The handler of the window's size changes: keeps the window at least 968 x 584 (outer size)
// and lets the lower panes take the extra room, the result list a third of the extra width,
// the preview the rest, both all of the extra height, with the status line and the progress
// bar kept at the bottom. The first three bands never move. On a screen too small for the
// form, the window's minimum size is less (MainWindow::fitToScreen): the window is kept at
// least that large, and the form is laid out at its minimum, to scroll in the window.
void layoutOnResize(MainWindow& window);

} // namespace quarnel
