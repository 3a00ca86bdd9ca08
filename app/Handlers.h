#pragma once

#include <cstdint>

class MainWindow;

// Connects the window's events to the handlers below.
void installHandlers(MainWindow& window);

// A click on searchButton: the search run over the folder in pathEdit, listing into resultList.
void runSearch(MainWindow& window);

// A click on convertButton: the conversion run, each picked file listed with its outcome, and a
// summary in statusEdit.
void runConvert(MainWindow& window);

// A selection in resultList: the path into the list's tooltip and statusEdit, and the file,
// read afresh and decoded as a search would, into codeView.
void previewSelection(MainWindow& window);

// A key released in pasteEdit: on Enter, the clipboard's text decoded from UTF-8.
void pasteFromClipboard(MainWindow& window, int32_t keyCode, int32_t modifiers);

// A click on directConvertButton: pasteEdit's text in Traditional form into convertedEdit and
// onto the clipboard.
void directConvert(MainWindow& window);

// A click on openButton: the chosen folder, or nothing on cancel, into pathEdit.
void pickFolder(MainWindow& window);
