/*
 * Decides which paths a run picks by their endings. A fixed table of suffixes pairs by index with
 * the ticked boxes of a SuffixPick, and typed entries are first normalized into its further
 * suffixes. Matching tries the ticked rows, then falls back on the further suffixes, and picking a
 * file just asks whether that count is above zero.
 */
#include "ExtensionTable.h"

#include "PickEntries.h"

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
    // The min keeps the start from wrapping below zero on a short path: for "a" and 3 bytes it
    // takes the whole "a", which equals no suffix.
    return path.substr(path.size() - std::min(n, path.size())) == row.suffix.view();
}

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool endsIn(std::string_view path, std::string_view suffix, bool ignoreCase) {
    if (!ignoreCase) {
        return path.ends_with(suffix);
    }
    // Must come before the subtraction below, which is unsigned and would wrap for a path shorter
    // than the suffix.
    if (suffix.size() > path.size()) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

} // namespace

bool SuffixPick::any() const {
    for (bool t : ticked) {
        if (t) {
            return true;
        }
    }
    return !more.empty();
}

int matchingRows(const SuffixPick& pick, std::string_view path) {
    int rows = 0;
    for (int row = 0; row < extensionCount; ++row) {
        const ExtensionRow& r = extensionTable()[row];
        rows += pick.ticked[static_cast<size_t>(row)] &&
                (pick.ignoreCase ? endsIn(path, r.suffix.view(), true) : suffixMatches(r, path));
    }
    // Further suffixes count only when no row matched, so ".js" both ticked and typed still gives
    // a.js one turn.
    if (rows == 0) {
        for (const std::string& suffix : pick.more) {
            if (endsIn(path, suffix, pick.ignoreCase)) {
                return 1;
            }
        }
    }
    return rows;
}

bool pickedBySuffix(const SuffixPick& pick, std::string_view path) {
    return matchingRows(pick, path) > 0;
}

std::vector<std::string> suffixesOf(const std::vector<Text>& entries) {
    std::vector<std::string> suffixes;
    for (const Text& typed : entries) {
        std::string entry = typed.str();
        while (entry.starts_with('*')) {
            entry.erase(0, 1);
        }
        if (!entry.starts_with('.')) {
            entry.insert(0, 1, '.');
        }
        // A bare "*" or an empty entry has become "." by now and is dropped. Duplicates are
        // compared byte for byte, so ".TXT" and ".txt" both stay.
        if (entry.size() > 1 &&
            std::find(suffixes.begin(), suffixes.end(), entry) == suffixes.end()) {
            suffixes.push_back(std::move(entry));
        }
    }
    return suffixes;
}

std::vector<std::string> suffixesOf(std::string_view text) {
    std::vector<Text> entries;
    for (const std::string& entry : pickEntries(text)) {
        entries.emplace_back(entry);
    }
    return suffixesOf(entries);
}

} // namespace quarnel
