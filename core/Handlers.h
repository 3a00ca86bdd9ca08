#pragma once

#include "AppState.h"
#include "ConvertOutcome.h"
#include "FormView.h"

#include <cstdint>
#include <optional>

namespace quarnel {

// One handler per event of the window. Each reads and writes the window only through view.

// A click on searchButton: lists every file under the view's folder whose name ends in a ticked
// suffix (any file when none is ticked) and whose content holds the search text. Does nothing
// without a folder or a search text, or while another run is in progress.
void runSearch(AppState& state, FormView& view);

// A click on convertButton: rewrites from Simplified to Traditional, in place, every file under
// the view's folder whose name ends in a ticked suffix, lists each picked file with its outcome
// and ends with a summary in statusEdit. A file whose content could not be recoded whole, or
// changed meanwhile, is never written. Does nothing, and gives no tally, without a folder or
// while another run is in progress.
std::optional<ConvertTally> runConvert(AppState& state, FormView& view);

// A selection in resultList: the path into the list's tooltip and statusEdit (with the reason
// of a file a conversion left unchanged), and the file, read afresh and decoded as a search
// would, into codeView.
void previewSelection(AppState& state, FormView& view);

// A key released in pasteEdit: on Enter (virtual-key code 13), the clipboard's text decoded
// from UTF-8 into pasteEdit.
void pasteFromClipboard(AppState& state, FormView& view, int32_t keyCode, int32_t modifiers);

// A click on directConvertButton: pasteEdit's text in Traditional form into convertedEdit, and
// what that box then holds onto the clipboard.
void directConvert(AppState& state, FormView& view);

// A click on openButton: the chosen folder, or nothing on cancel, into pathEdit.
void pickFolder(AppState& state, FormView& view);

// The progress position after i of m files, worked in double precision as the bar expects.
int32_t progressPosition(int32_t i, int32_t m);

} // namespace quarnel
