#include "Handlers.h"

namespace quarnel {

Text folderOf(const Text& path) {
    const std::string_view p = path.view();
    const size_t slash = p.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return Text(slash == 0 ? std::string_view("/") : p.substr(0, slash));
}

namespace {

// Said when the desktop has no program to open a file or a folder with: otherwise nothing
// would happen and nothing would say why.
constexpr std::string_view noFileOpener =
    "无法打开文件：系统中没有可以打开它的程序（xdg-open，在 xdg-utils 中）";
constexpr std::string_view noFolderOpener =
    "无法打开文件夹：系统中没有可以打开它的程序（xdg-open，在 xdg-utils 中）";

} // namespace

void openSelectedFile(AppState& /*state*/, FormView& view) {
    const Text path = view.selectedPath();
    if (!path.empty() && !view.openInDesktop(path)) {
        view.setStatusNotice(noFileOpener);
    }
}

void openSelectedFolder(AppState& /*state*/, FormView& view) {
    const Text folder = folderOf(view.selectedPath());
    if (!folder.empty() && !view.openInDesktop(folder)) {
        view.setStatusNotice(noFolderOpener);
    }
}

void copySelectedPath(AppState& /*state*/, FormView& view) {
    const Text path = view.selectedPath();
    if (!path.empty()) {
        view.copyPath(path);
    }
}

} // namespace quarnel
