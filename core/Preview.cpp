#include "EventPump.h"
#include "FileServices.h"
#include "Handlers.h"
#include "PreviewText.h"
#include "RunSupport.h"

namespace quarnel {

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
    // A conversion's files (and an undo's) are shown as the conversion read them: as UTF-8 when
    // they are UTF-8 throughout, else as GBK, whatever the boxes say; a search's as it searched.
    const bool asConverted = outcome.has_value() || undone.has_value();
    SearchKey key = searchKeyOf(view);
    key.autoEncoding = key.autoEncoding || asConverted;
    // A large file takes a while to read, decode and take in: the window goes on meanwhile.
    std::unique_ptr<CodeViewText> text = view.newCodeViewText();
    PreviewText preview;
    AsideWork([&] {
        const Bytes content = readFileBytes(path);
        preview = previewText(content.view(), key);
        if (text != nullptr) {
            if (text->add(preview.shown)) {
                text->setPieceBreaks(std::move(preview.pieceBreaks));
            } else {
                preview.hits.clear();
            }
        }
        std::string().swap(preview.shown); // the pane's text holds it now
    }).finish();
    // However soon the file was in, events go through before it is shown.
    pumpEvents();
    // The latest selection wins. A later preview has the pane now; a list changed under this one
    // (a run cleared it, the window went) leaves it nothing of its own to show.
    if (state.previewSerial != serial) {
        return;
    }
    if (view.selectedPath() != path) {
        view.clearCodeView();
        return;
    }
    if (text != nullptr) {
        view.showCodeViewText(std::move(text), preview.hits);
    }
}

} // namespace quarnel
