/*
 * Builds both lookup tables at compile time. buildTable first maps each code of the space to
 * itself, then writes the listed changes over that; buildByWord spreads the result over all 65536
 * byte pairs, keyed the way the running machine reads two bytes from memory.
 */
#include "TraditionalTable.h"

#include <bit>

namespace quarnel {

namespace {

// Each code has its first byte in the high half, whatever the machine's byte order: 0xB0A1 is the
// byte 0xB0 and then 0xA1.
struct Change {
    uint16_t from;
    uint16_t to;
};

constexpr Change changes[] = {
#include "TraditionalChanges.inc"
};

// A hand edit of the list must still name codes of the space, or the table would be built
// wrong without a word.
constexpr bool changesNameCodesOfTheSpace() {
    for (const Change& c : changes) {
        if (traditionalTableOffset(c.from >> 8, c.from & 0xFF) < 0 ||
            traditionalTableOffset(c.to >> 8, c.to & 0xFF) < 0) {
            return false;
        }
    }
    return true;
}
static_assert(changesNameCodesOfTheSpace());

constexpr std::array<unsigned char, traditionalTableSize> buildTable() {
    std::array<unsigned char, traditionalTableSize> table{};
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // Second byte 0x7F gives -1 and is skipped; 0x7E and 0x80 fill neighbouring columns,
            // 62 and 63.
            if (int at = traditionalTableOffset(lead, trail); at >= 0) {
                table[at] = static_cast<unsigned char>(lead);
                table[at + 1] = static_cast<unsigned char>(trail);
            }
        }
    }
    // Has to come after the identity fill, which would otherwise overwrite the changes. If two
    // changes share a from, the later one stands.
    for (const Change& c : changes) {
        int at = traditionalTableOffset(c.from >> 8, c.from & 0xFF);
        table[at] = static_cast<unsigned char>(c.to >> 8);
        table[at + 1] = static_cast<unsigned char>(c.to & 0xFF);
    }
    return table;
}

constexpr std::array<unsigned char, traditionalTableSize> table = buildTable();

// The word that two bytes, first then second, make when read from memory, and back.
constexpr uint16_t wordOf(unsigned first, unsigned second) {
    if constexpr (std::endian::native == std::endian::little) {
        // The bytes 0xB0, 0xA1 give 0xA1B0 here, and 0xB0A1 in the other branch.
        return static_cast<uint16_t>(first | second << 8);
    } else {
        return static_cast<uint16_t>(first << 8 | second);
    }
}

constexpr std::array<uint16_t, 65536> buildByWord() {
    std::array<uint16_t, 65536> byWord{};
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            int at = traditionalTableOffset(first, second);
            byWord[wordOf(first, second)] =
                at < 0 ? wordOf(first, second) : wordOf(table[at], table[at + 1]);
        }
    }
    return byWord;
}

} // namespace

// With constinit both tables are ready before any code runs, so initialisers in other source files
// can read them.
constinit const std::array<unsigned char, traditionalTableSize> traditionalTable = table;
constinit const std::array<uint16_t, 65536> traditionalByWord = buildByWord();

} // namespace quarnel
