#include "Handlers.h"
#include "Recoding.h"
#include "Traditional.h"

namespace quarnel {

namespace {
constexpr int32_t enterKey = 13;
} // namespace

void pasteFromClipboard(AppState& /*state*/, FormView& view, int32_t keyCode,
                        int32_t /*modifiers*/) {
    if (keyCode != enterKey) {
        return;
    }
    view.setPasteText(decodeUtf8(textToBytes(view.clipboardText())));
}

void directConvert(AppState& /*state*/, FormView& view) {
    view.setConvertedText(toTraditional(view.pasteText()));
    // What goes to the clipboard is what the box holds, read back from it.
    view.setClipboardText(view.convertedText());
}

} // namespace quarnel
