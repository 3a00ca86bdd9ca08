#pragma once

#include "AppState.h"
#include "ConvertOutcome.h"
#include "FormView.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// One handler per event of the window. Each reads and writes the window only through view.

// Enter in searchEdit, and a click on an idle searchButton: lists every file under the view's
// folder whose name ends in a ticked suffix (any file when none is ticked) and whose content
// holds the search text: as GBK bytes, or in UTF-8 mode as the UTF-8 text of a file that is
// UTF-8 throughout; then says in statusEdit how many it found among how many, in how long. Does
// nothing without a folder or a search text, or while another run is in progress. In GBK mode a
// search text that has no GBK form empties the list and says so in statusEdit.
void runSearch(AppState& state, FormView& view);

// A click on convertButton: rewrites from Simplified to Traditional, in place, every UTF-8 file
// under the view's folder whose name ends in a ticked suffix and holds a character that the
// table changes (every other character, and a byte-order mark, stays as it is); lists each
// picked file with its outcome and ends with a summary in statusEdit. A file that is not UTF-8
// throughout, holds a zero byte, changed meanwhile, or whose original could not be kept in the
// journal, is never written. Does nothing, and gives no tally, without a folder or while another
// run is in progress.
std::optional<ConvertTally> runConvert(AppState& state, FormView& view);

// A selection in resultList: the path into the list's tooltip and statusEdit (with the reason
// of a file a conversion left unchanged), and the file, read afresh and read as a search in the
// current mode would (a conversion's or an undo's file as the conversion read it: as UTF-8),
// into codeView with every occurrence of the search text highlighted. A large file goes in
// piece by piece, letting events through; the latest selection wins.
void previewSelection(AppState& state, FormView& view);

// A key released in pasteEdit: on Enter (virtual-key code 13), the clipboard's text into
// pasteEdit, repaired when it is UTF-8 that was read as code page 936, else as it is.
void pasteFromClipboard(AppState& state, FormView& view, int32_t keyCode, int32_t modifiers);

// The clipboard text pasteFromClipboard puts into pasteEdit: text whose code page 936 bytes
// are UTF-8 spelling GBK characters only becomes those characters (mojibake repaired); any
// other text comes as it is.
std::string repairedClipboardText(std::string_view text);

// A click on directConvertButton: pasteEdit's text with every character that the table changes
// in Traditional form and every other character as it is, into convertedEdit, and what that box
// then holds onto the clipboard.
void directConvert(AppState& state, FormView& view);

// A click on openButton: the chooser opens at pathEdit's folder; the chosen folder goes into
// pathEdit, and a cancel leaves pathEdit as it was.
void pickFolder(AppState& state, FormView& view);

// A click on searchButton: a search as runSearch starts it, or, while a search is under way
// (the button then reads 停止), a request that it stop after the current file.
void runOrStopSearch(AppState& state, FormView& view);

// A click on convertButton: as runOrStopSearch, for the conversion.
void runOrStopConvert(AppState& state, FormView& view);

// Ctrl+Z in resultList, or 撤销上次转换 in its menu: every file of the last conversion that
// still holds exactly what the conversion wrote gets its original back from the journal; a
// file changed since is never touched. Each file is listed with its outcome, and a summary
// ends in statusEdit. Does nothing while a run is in progress.
void undoLastConversion(AppState& state, FormView& view);

// The window is about to close: whether it may. During a conversion the user is asked first;
// otherwise it closes at once.
bool mayClose(AppState& state, FormView& view);

// Paths dropped on the window: the first that names a folder goes into pathEdit; with none,
// the folder of the first that names a file; with neither, nothing happens.
void dropPaths(AppState& state, FormView& view, const std::vector<Text>& paths);

// resultList's menu and double-click: the selected file, or its folder, opened with the
// desktop's default application (statusEdit says so when the desktop has no program for it);
// its path onto the clipboard. Nothing without a selection.
void openSelectedFile(AppState& state, FormView& view);
void openSelectedFolder(AppState& state, FormView& view);
void copySelectedPath(AppState& state, FormView& view);

// The progress position after i of m files, worked in double precision as the bar expects.
int32_t progressPosition(int32_t i, int32_t m);

// The folder part of a path: everything before its last separator ("/" for a file at the
// root); absent for a path without one.
Text folderOf(const Text& path);

} // namespace quarnel
