/*
 * Measures the contrast of two colours from their relative luminance and shifts a selection's
 * highlight until its text stands out. readableSelection treats the active and inactive groups
 * separately and leaves the disabled one unset.
 */
#include "Readability.h"

#include <algorithm>
#include <cmath>

namespace quarnel {

namespace {

constexpr double readable = 4.5;

double luminance(const QColor& c) {
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette readableSelection(const QPalette& palette) {
    QPalette adjusted;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = palette.color(group, QPalette::HighlightedText);
        QColor highlight = palette.color(group, QPalette::Highlight);
        // White text has luminance 1, so its highlight must fall to about 0.183: 1.05 / 0.233 is
        // roughly 4.5.
        const bool darken = luminance(text) > 0.5;
        // Ten per cent at a time: as little change of the desktop's colour as will do.
        for (int step = 0; step < 40 && contrastRatio(text, highlight) < readable; ++step) {
            // lighter() scales the brightness, so black stays black and the cap of 40 steps ends
            // the loop.
            highlight = darken ? highlight.darker(110) : highlight.lighter(110);
        }
        adjusted.setColor(group, QPalette::Highlight, highlight);
    }
    return adjusted;
}

} // namespace quarnel
