#include "FolderWalk.h"

#include "EventPump.h"
#include "FileAttributes.h"
#include "FileServices.h"
#include "FindFile.h"

namespace quarnel {

namespace {

const Text separator("/");
const Text everyEntry("*.*");
const Text thisFolder(".");
const Text parentFolder("..");

bool isListedName(const Text& name) {
    return !name.empty() && name != thisFolder && name != parentFolder &&
           !isTemporaryFileName(name.view());
}

} // namespace

void collectFolderFiles(AppState& state, const Text& folder) {
    FindState find;
    Text name = findFile(concatText(folder, everyEntry), 0, true, find);
    if (isListedName(name)) {
        appendToFileList(state.fileList, concatText(folder, name));
    }
    // The last request, the one that ends the enumeration, is pumped for too, so a folder
    // without files still lets events through once.
    while (true) {
        pumpEvents();
        name = state.stopRequested ? Text() : findFile(Text(), 0, true, find);
        if (name.empty()) {
            break;
        }
        if (isListedName(name)) {
            appendToFileList(state.fileList, concatText(folder, name));
        }
    }
    closeFind(find);
}

void collectTree(AppState& state, const Text& folder) {
    const Text base = textRight(folder, 1) == separator ? folder : concatText(folder, separator);
    collectFolderFiles(state, base);
    FindState find;
    Text name = findFile(concatText(base, everyEntry), directoryAttribute, false, find);
    while (!name.empty() && !state.stopRequested) {
        if (name != thisFolder && name != parentFolder) {
            Text subfolder = concatText(base, name);
            // An entry that stopped being a folder since it was listed is passed over.
            if (isDirectory(subfolder)) {
                collectTree(state, subfolder);
            }
        }
        name = state.stopRequested ? Text() : findFile(Text(), directoryAttribute, false, find);
    }
    closeFind(find);
}

} // namespace quarnel
