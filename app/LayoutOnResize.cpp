#include "LayoutOnResize.h"

#include "CodeView.h"
#include "ControlProperties.h"
#include "MainWindow.h"
#include "Text.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <algorithm>

namespace quarnel {

namespace {

// The form's geometry at the minimum outer size; from it the layout gives back the form.
constexpr int minimumWidth = 968;
constexpr int minimumHeight = 584;
constexpr int widthDivisor = 3;
constexpr int searchGroupWidth = 320;
constexpr int resultListInset = 16;
constexpr int contentGap = 8;
constexpr int contentGroupWidth = 628;
constexpr int groupHeight = 344;
constexpr int resultListHeight = 288;
constexpr int codeViewHeight = 320;
constexpr int statusTop = 506;
constexpr int progressTop = 530;

} // namespace

void layoutOnResize(MainWindow& window) {
    // Every value is read back from the live control at its step: a write to the window's own
    // size can run this handler again, nested, before this run goes on.
    auto T = truncateToInteger;
    // On a screen smaller than the form the window may be smaller than the form, down to its
    // own minimum; the form then keeps its minimum and scrolls in the window (FormScroll).
    // (widthOf counts the frame the form was drawn with; the minimum size is the client's.)
    const int32_t leastWidth =
        std::min<int32_t>(minimumWidth, widthOf(&window) - window.width() + window.minimumWidth());
    const int32_t leastHeight = std::min<int32_t>(
        minimumHeight, heightOf(&window) - window.height() + window.minimumHeight());
    auto formWidth = [&] { return std::max<int32_t>(widthOf(&window), minimumWidth); };
    auto formHeight = [&] { return std::max<int32_t>(heightOf(&window), minimumHeight); };
    if (widthOf(&window) <= leastWidth) {
        setWidth(&window, leastWidth);
    }
    const double W = formWidth();
    const double d = T(W - minimumWidth);
    const double q = T(d / widthDivisor);
    const double r = T(d - q);
    setWidth(window.searchGroup, T(q + searchGroupWidth));
    setWidth(window.resultList, T(double(widthOf(window.searchGroup)) - resultListInset));
    setLeft(window.contentGroup, T(double(widthOf(window.searchGroup)) + contentGap));
    setWidth(window.contentGroup, T(r + contentGroupWidth));
    setWidth(window.codeView, T(double(widthOf(window.contentGroup)) - contentGap));
    setWidth(window.statusEdit, T(double(formWidth()) - contentGap));
    setWidth(window.progressBar, widthOf(window.statusEdit));

    if (heightOf(&window) < leastHeight) {
        setHeight(&window, leastHeight);
    }
    const double e = T(double(formHeight()) - minimumHeight);
    setHeight(window.searchGroup, T(e + groupHeight));
    setHeight(window.resultList, T(e + resultListHeight));
    setHeight(window.contentGroup, T(e + groupHeight));
    setHeight(window.codeView, T(e + codeViewHeight));
    setTop(window.statusEdit, T(e + statusTop));
    setTop(window.progressBar, T(e + progressTop));
}

} // namespace quarnel
