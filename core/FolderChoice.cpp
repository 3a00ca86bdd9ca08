#include "Handlers.h"

namespace quarnel {

namespace {
const Text folderPickerTitle("\xE4\xAF\xC0\xC0\xCE\xC4\xBC\xFE\xBC\xD0"); // 浏览文件夹
} // namespace

void pickFolder(AppState& /*state*/, FormView& view) {
    view.setPathText(view.chooseFolder(folderPickerTitle));
}

} // namespace quarnel
