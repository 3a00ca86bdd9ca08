#include "WindowHandlers.h"

#include "CodeView.h"
#include "Handlers.h"
#include "MainWindow.h"
#include "WindowFormView.h"

#include <exception>

namespace quarnel {

namespace {

// Each event gets a fresh view: it holds nothing the next event could find stale. Nothing a
// handler throws may reach Qt's event loop, which cannot go on past it: where memory ran out
// under a handler, what it had under way is let go, the window goes on, and says so.
template <typename Handler> auto withView(MainWindow& window, AppState& state, Handler handler) {
    return [&window, &state, handler](auto... arguments) {
        WindowFormView view(window);
        try {
            handler(state, view, arguments...);
        } catch (const std::exception&) {
            view.setStatusMessage("内存不足，未能完成这一步");
        }
    };
}

} // namespace

void installHandlers(MainWindow& window, AppState& state) {
    MainWindowHandlers& h = window.handlers;
    window.codeView->holdFontLoading([&state] { return state.runInProgress; });
    h.pickFolder = withView(window, state, pickFolder);
    h.runSearch = withView(window, state, runOrStopSearch);
    h.startSearch = withView(window, state, runSearch);
    h.runConvert = withView(window, state, runOrStopConvert);
    h.directConvert = withView(window, state, directConvert);
    h.previewSelection = withView(window, state, previewSelection);
    h.pasteFromClipboard = withView(window, state, pasteFromClipboard);
    h.stopRun = [&state] { requestStop(state); };
    h.mayClose = [&window, &state] {
        WindowFormView view(window);
        return mayClose(state, view);
    };
    h.undoLastConversion = withView(window, state, undoLastConversion);
    h.openSelectedFile = withView(window, state, openSelectedFile);
    h.openSelectedFolder = withView(window, state, openSelectedFolder);
    h.copySelectedPath = withView(window, state, copySelectedPath);
    h.dropPaths = withView(window, state, dropPaths);
    h.choiceChanged = withView(window, state, noteChoiceChanged);
}

} // namespace quarnel
