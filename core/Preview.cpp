#include "FileServices.h"
#include "Handlers.h"
#include "Recoding.h"

namespace quarnel {

void previewSelection(AppState& /*state*/, FormView& view) {
    // The selection is fetched anew at every step and never kept between them.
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
    const Text content = view.utf8Checked() ? decodeUtf8(readFileBytes(view.selectedPath()))
                                            : bytesToText(readFileBytes(view.selectedPath()));
    view.setCodeViewText(content);
}

} // namespace quarnel
