#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace quarnel {

// Where the window goes on the desktop. Places are outer places, frame included.

// Whether a window of outer size placed at topLeft shows the start of its title bar (with the
// window menu) on one of the screens' available areas.
bool titleBarVisible(const QPoint& topLeft, const QSize& outer, const QList<QRect>& screens);

// The outer place for a window of outer size: remembered when it is given and its title bar
// is visible there; otherwise centred on the available area primary, and never above or left
// of it, so that however large the window is, its title bar starts on the screen.
QPoint windowPlace(const QSize& outer, const std::optional<QPoint>& remembered,
                   const QList<QRect>& screens, const QRect& primary);

// The outer place of a window at outer on a screen's available area: as it is when it fits
// the area; otherwise no larger than the area, and moved the least that puts it inside.
QRect fittedToScreen(const QRect& outer, const QRect& available);

// windowPlace on the desktop's own screens, with nothing remembered.
QPoint initialPlace(const QSize& outer);

// The available areas of the desktop's screens, and that of its primary screen.
QList<QRect> availableScreens();
QRect primaryAvailable();

} // namespace quarnel
