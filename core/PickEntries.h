#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The entries of a box that lists several (suffixes, folder names): apart by spaces, tabs,
// commas or semicolons, full-width ones included; an entry in double quotes may hold any of
// those. Empty entries are dropped.
std::vector<std::string> pickEntries(std::string_view text);

// The entries joined back into one text that pickEntries reads as the same entries.
std::string joinEntries(const std::vector<std::string>& entries);

} // namespace quarnel
