#pragma once

#include <QColor>
#include <QPalette>

namespace quarnel {

// The WCAG 2 contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// palette's selection colours, readable: where a colour group pairs its highlighted text with
// its highlight at less than 4.5 : 1, the highlight is given in a darker shade of its own hue
// (a lighter one under dark text) that reaches it. Only those roles are set.
QPalette readableSelection(const QPalette& palette);

} // namespace quarnel
