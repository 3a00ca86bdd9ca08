#include "Handlers.h"

namespace quarnel {

namespace {

// The folder part of a path: everything before its last separator ("/" for a file at the
// root); absent for a path without one.
Text folderOf(const Text& path) {
    const std::string_view p = path.view();
    const size_t slash = p.find_last_of('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    return Text(slash == 0 ? std::string_view("/") : p.substr(0, slash));
}

} // namespace

void openSelectedFile(AppState& /*state*/, FormView& view) {
    const Text path = view.selectedPath();
    if (!path.empty()) {
        view.openInDesktop(path);
    }
}

void openSelectedFolder(AppState& /*state*/, FormView& view) {
    const Text folder = folderOf(view.selectedPath());
    if (!folder.empty()) {
        view.openInDesktop(folder);
    }
}

void copySelectedPath(AppState& /*state*/, FormView& view) {
    const Text path = view.selectedPath();
    if (!path.empty()) {
        view.copyPath(path);
    }
}

} // namespace quarnel
