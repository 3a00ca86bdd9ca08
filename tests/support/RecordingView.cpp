/*
 * Sets the ticked rows afresh from a list of suffixes matched exactly against the extension table;
 * an unknown suffix ticks nothing.
 */
#include "RecordingView.h"

#include "ExtensionTable.h"

namespace quarnel {

void RecordingView::tick(std::initializer_list<std::string> suffixes) {
    ticked = {};
    for (const std::string& suffix : suffixes) {
        for (int row = 0; row < extensionCount; ++row) {
            if (extensionTable()[row].suffix.str() == suffix) {
                ticked[static_cast<size_t>(row)] = true;
            }
        }
    }
}

} // namespace quarnel
