#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarnel {

using Digest = std::array<uint8_t, 32>;

// SHA-256 of data (FIPS 180-4). The journal tells by it whether a file still holds exactly
// the bytes a conversion wrote.
Digest sha256(std::string_view data);

// The same, without the processor's SHA instructions: what sha256 does where it has none.
Digest portableSha256(std::string_view data);

} // namespace quarnel
