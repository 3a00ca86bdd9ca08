/*
 * Holds the fixed table of file suffixes and tests a path's end against one row at a time.
 */
#include "ExtensionTable.h"

namespace quarnel {

const std::array<ExtensionRow, extensionCount>& extensionTable() {
    // Built on the first call; each number must equal its suffix's length in bytes, or equal texts
    // are impossible.
    static const std::array<ExtensionRow, extensionCount> rows = {{
        {"jsCheck", Text(".js"), 3},
        {"aspCheck", Text(".asp"), 4},
        {"htmCheck", Text(".htm"), 4},
        {"htmlCheck", Text(".html"), 5},
        {"cssCheck", Text(".css"), 4},
        {"txtCheck", Text(".txt"), 4},
        {"phpCheck", Text(".php"), 4},
        {"csCheck", Text(".cs"), 3},
        {"pyCheck", Text(".py"), 3},
    }};
    return rows;
}

bool suffixMatches(const ExtensionRow& row, const Text& path) {
    // For "a.html" the .htm row takes the last 4 bytes, "html", and fails; the .html row takes 5
    // and matches.
    return compareText(textRight(path, row.bytesCompared), row.suffix) == 0;
}

} // namespace quarnel
