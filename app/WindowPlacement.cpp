/*
 * Places windows by integer rectangle arithmetic. The placing rules take the screen areas as
 * arguments, and the functions at the end read the live ones from Qt; initialPlace joins the two.
 * A remembered place survives only if the title bar test passes against the current screens.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace quarnel {

namespace {
// How much of the title bar's start must show: room to grab it and its window menu.
constexpr int titleBarStartWidth = 160;
constexpr int titleBarHeight = 30;
} // namespace

bool titleBarVisible(const QPoint& topLeft, const QSize& outer, const QList<QRect>& screens) {
    const QRect start(topLeft, QSize(std::min(outer.width(), titleBarStartWidth), titleBarHeight));
    // One screen must hold the whole strip: a strip split across two screens fails, as does an
    // empty list.
    return std::any_of(screens.begin(), screens.end(),
                       [&](const QRect& screen) { return screen.contains(start); });
}

QPoint windowPlace(const QSize& outer, const std::optional<QPoint>& remembered,
                   const QList<QRect>& screens, const QRect& primary) {
    if (remembered && titleBarVisible(*remembered, outer, screens)) {
        return *remembered;
    }
    // A 2000-wide window on a 1920-wide area would get offset -40; max makes it 0.
    return {primary.x() + std::max(0, (primary.width() - outer.width()) / 2),
            primary.y() + std::max(0, (primary.height() - outer.height()) / 2)};
}

QRect fittedToScreen(const QRect& outer, const QRect& available) {
    if (available.isEmpty() ||
        (outer.width() <= available.width() && outer.height() <= available.height())) {
        return outer;
    }
    // Shrinking first keeps each clamp's upper bound from falling below its lower one, which
    // std::clamp requires.
    const QSize size = outer.size().boundedTo(available.size());
    // QRect::right() is left + width - 1, hence the + 1: 800x1200 at (1500, 50) on 1920x1080 at
    // the origin becomes 800x1080 at (1120, 0).
    return {QPoint(std::clamp(outer.x(), available.left(), available.right() + 1 - size.width()),
                   std::clamp(outer.y(), available.top(), available.bottom() + 1 - size.height())),
            size};
}

QList<QRect> availableScreens() {
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens << screen->availableGeometry();
    }
    return screens;
}

QRect primaryAvailable() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, the empty rectangle makes windowPlace centre to (0, 0).
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QPoint initialPlace(const QSize& outer) {
    return windowPlace(outer, std::nullopt, availableScreens(), primaryAvailable());
}

} // namespace quarnel
