#include "Traditional.h"

#include "TraditionalTable.h"

#include <cstring>

namespace quarnel {

Text toTraditional(const Text& t) {
    if (t.empty()) {
        return {};
    }
    Text copy = t;
    auto* bytes = reinterpret_cast<unsigned char*>(copy.data());
    const size_t length = copy.view().size();
    size_t at = 0;
    while (at < length) {
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        // A text holds no zero byte, so the end of the copy is where the terminator stands.
        if (at + 1 == length) {
            break;
        }
        // Ill-formed units (first byte 0x80 or 0xFF, second byte below 0x40, 0x7F or 0xFF) are
        // identities in the table, so they come back as they were.
        uint16_t unit;
        std::memcpy(&unit, bytes + at, 2);
        unit = traditionalByWord[unit];
        std::memcpy(bytes + at, &unit, 2);
        at += 2;
    }
    return copy;
}

} // namespace quarnel
