#include "Folder.h"
#include "Handlers.h"

namespace quarnel {

namespace {
const Text folderPickerTitle("\xE4\xAF\xC0\xC0\xCE\xC4\xBC\xFE\xBC\xD0"); // 浏览文件夹
} // namespace

void pickFolder(AppState& /*state*/, FormView& view) {
    // The chooser starts where the user already is; cancelling keeps what was typed.
    const Text chosen = view.chooseFolder(folderPickerTitle, view.pathText());
    if (!chosen.empty()) {
        view.setPathText(chosen);
    }
}

void dropPaths(AppState& /*state*/, FormView& view, const std::vector<Text>& paths) {
    // A folder among the paths is the one meant; a file stands for the folder it is in.
    Text fileFolder;
    for (const Text& path : paths) {
        // Followed, as the walk follows the folder the user names.
        if (isFolderPath(path)) {
            view.setPathText(path);
            return;
        }
        if (fileFolder.empty() && statusOfPath(path)) {
            fileFolder = folderOf(path);
        }
    }
    if (!fileFolder.empty()) {
        view.setPathText(fileFolder);
    }
}

} // namespace quarnel
