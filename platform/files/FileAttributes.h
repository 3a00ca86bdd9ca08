#pragma once

#include <cstdint>

namespace quarnel {

// The bits of an attribute word, as fileAttributes and findFile give them.
inline constexpr int32_t readOnlyAttribute = 1;
inline constexpr int32_t hiddenAttribute = 2;
inline constexpr int32_t directoryAttribute = 16;
// The bits an enumeration's attribute mask is compared on.
inline constexpr int32_t enumeratedAttributes = 0x37;

} // namespace quarnel
