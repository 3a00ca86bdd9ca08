#pragma once

#include "Text.h"

#include <array>
#include <cstdint>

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

} // namespace quarnel
