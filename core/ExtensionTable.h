#pragma once

#include "Text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The boxes a run picks files by, as they stood at one moment: one per row of extensionTable(),
// the further suffixes typed beside them, and whether letters compare in either case.
struct SuffixPick {
    std::array<bool, extensionCount> ticked{};
    std::vector<std::string> more; // each with its leading point, as suffixesOf gives them
    bool ignoreCase = false;       // ASCII letters in either case; every other byte exactly
    // Whether any suffix is picked; with none, a search takes every file and a conversion none.
    bool any() const;
    friend bool operator==(const SuffixPick&, const SuffixPick&) = default;
};

// How many rows whose box is ticked path ends in: a file's turns in a conversion, one per row.
// No path ends in the suffixes of two rows, so it is 0 or 1; a path that ends in none of them
// but in a further suffix has one turn.
int matchingRows(const SuffixPick& pick, std::string_view path);

// Whether path ends in a ticked or a further suffix.
bool pickedBySuffix(const SuffixPick& pick, std::string_view path);

// The further suffixes in text as the user typed them: entries apart by spaces, commas or
// semicolons, each with a point put in front where it has none (a leading * goes), each once.
std::vector<std::string> suffixesOf(std::string_view text);
// The same for entries a view gives apart already.
std::vector<std::string> suffixesOf(const std::vector<Text>& entries);

} // namespace quarnel
