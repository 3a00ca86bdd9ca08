#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quarnel {

using Digest = std::array<uint8_t, 32>;

// SHA-256 of data (libgcrypt). The journal tells by it whether a file still holds exactly the
// bytes a conversion wrote. Safe on any thread.
Digest sha256(std::string_view data);

} // namespace quarnel
