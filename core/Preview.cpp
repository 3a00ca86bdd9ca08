#include "EventPump.h"
#include "FileServices.h"
#include "Handlers.h"
#include "PreviewText.h"
#include "RunSupport.h"

namespace quarnel {

namespace {

// How much text the pane takes in one go: a few milliseconds' work, so that a large file goes
// in while the window still answers between the pieces.
constexpr size_t paneChunk = 256 * 1024;

} // namespace

void previewSelection(AppState& state, FormView& view) {
    const uint64_t serial = ++state.previewSerial;
    // The selection is fetched anew at every step.
    view.setResultTooltip(view.selectedPath());
    // A file the conversion left alone says why, so that nobody takes it for converted.
    const std::optional<ConvertOutcome> outcome = view.selectedOutcome();
    const std::optional<UndoOutcome> undone = view.selectedUndoOutcome();
    std::string_view note;
    if (outcome && !isConverted(*outcome)) {
        note = outcomeInfo(*outcome).reason;
    } else if (undone && !isBackToOriginal(*undone)) {
        note = undoOutcomeInfo(*undone).reason;
    }
    view.setStatusPath(view.selectedPath(), note);
    const Text path = view.selectedPath();
    const bool utf8 = view.utf8Checked();
    const std::string needleUtf8 = utf8 ? view.searchTextUtf8() : "";
    const Text needle = utf8 ? Text() : view.searchText();
    // A large file takes a while to read and decode: the window goes on meanwhile.
    PreviewText preview;
    AsideWork([&] {
        preview = previewText(readFileBytes(path).view(), utf8, needleUtf8, needle.view());
    }).finish();
    if (state.previewSerial != serial) {
        return;
    }
    view.clearCodeView();
    view.reserveCodeView(preview.shown.size());
    const std::string_view shown = preview.shown;
    for (size_t at = 0; at < shown.size();) {
        // Events go through before every piece.
        pumpEvents();
        // The latest selection wins. A later preview has the pane now; a list changed under
        // this one (a run cleared it, the window went) leaves it nothing of its own to show.
        if (state.previewSerial != serial) {
            return;
        }
        if (view.selectedPath() != path) {
            view.clearCodeView();
            return;
        }
        const size_t end = paneChunkEnd(shown, at, paneChunk);
        view.appendCodeView(shown.substr(at, end - at));
        at = end;
    }
    view.showCodeViewHits(preview.hits);
}

} // namespace quarnel
