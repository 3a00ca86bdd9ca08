#include "DryRun.h"

namespace quarnel {

const DryRunFile* dryRunFileOf(const DryRun* dryRun, const FileList& list, const Text& path) {
    if (dryRun == nullptr) {
        return nullptr;
    }
    // Looked for once a selection; in list order, as the list shows them.
    for (const DryRunFile& file : dryRun->files) {
        if (file.position <= fileListSize(list) &&
            fileListView(list, file.position) == path.view()) {
            return &file;
        }
    }
    return nullptr;
}

} // namespace quarnel
