#include "ExtensionTable.h"

#include <algorithm>

namespace quarnel {

const std::array<ExtensionRow, extensionCount>& extensionTable() {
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
    return compareText(textRight(path, row.bytesCompared), row.suffix) == 0;
}

bool suffixMatches(const ExtensionRow& row, std::string_view path) {
    // textRight and compareText on the path's last bytes, without a copy of the path.
    const auto n = static_cast<size_t>(row.bytesCompared);
    return path.substr(path.size() - std::min(n, path.size())) == row.suffix.view();
}

bool SuffixPick::any() const {
    for (bool t : ticked) {
        if (t) {
            return true;
        }
    }
    return false;
}

int matchingRows(const SuffixPick& pick, std::string_view path) {
    int rows = 0;
    for (int row = 0; row < extensionCount; ++row) {
        rows += pick.ticked[static_cast<size_t>(row)] && suffixMatches(extensionTable()[row], path);
    }
    return rows;
}

bool pickedBySuffix(const SuffixPick& pick, std::string_view path) {
    return matchingRows(pick, path) > 0;
}

} // namespace quarnel
