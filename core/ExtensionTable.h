#pragma once

#include "Text.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quarnel {

// One extension check box: its suffix and how many bytes of a path's end are compared.
struct ExtensionRow {
    const char* checkName;
    Text suffix;
    int32_t bytesCompared;
};

inline constexpr int extensionCount = 9;

// The nine rows in the order the boxes are read and the suffixes tested.
const std::array<ExtensionRow, extensionCount>& extensionTable();

// Whether path ends in the row's suffix, byte for byte (so case-sensitive).
bool suffixMatches(const ExtensionRow& row, const Text& path);
bool suffixMatches(const ExtensionRow& row, std::string_view path);

// The boxes a run picks files by, as they stood at one moment: one per row of extensionTable().
struct SuffixPick {
    std::array<bool, extensionCount> ticked{};
    // Whether any box is ticked; with none, a search takes every file and a conversion none.
    bool any() const;
    friend bool operator==(const SuffixPick&, const SuffixPick&) = default;
};

// How many rows whose box is ticked path ends in: a file's turns in a conversion, one per row.
// No path ends in the suffixes of two rows, so it is 0 or 1.
int matchingRows(const SuffixPick& pick, std::string_view path);

// Whether path ends in a ticked suffix.
bool pickedBySuffix(const SuffixPick& pick, std::string_view path);

} // namespace quarnel
