#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarnel {

// The Simplified-to-Traditional table over the whole GBK double-byte space: 126 rows, one per
// first byte 0x81-0xFE, by 190 columns, one per second byte 0x40-0x7E and 0x80-0xFE. Each entry
// is two bytes, the first and second byte of the replacement; a code that does not change holds
// itself. Built at compile time from the generated list of changed codes.
inline constexpr size_t traditionalTableSize = 126 * 190 * 2;
extern const std::array<unsigned char, traditionalTableSize> traditionalTable;

// Byte offset into traditionalTable of the entry for first byte lead and second byte trail, or
// -1 when the pair lies outside the double-byte space.
constexpr int traditionalTableOffset(unsigned char lead, unsigned char trail) {
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE) {
        return -1;
    }
    int column = trail <= 0x7E ? trail - 0x40 : trail - 0x41;
    return (lead - 0x81) * 380 + column * 2;
}

// The same entries for every pair of bytes, keyed and valued by the two bytes read as one
// 16-bit word in memory order; a pair outside the space maps to itself. One load per unit and
// no range checks, which is what keeps the mapping close to the speed of a copy.
extern const std::array<uint16_t, 65536> traditionalByWord;

} // namespace quarnel
