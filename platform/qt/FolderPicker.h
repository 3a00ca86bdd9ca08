#pragma once

#include "Text.h"

#include <cstdint>

namespace quarnel {

// Asks the user for a folder with the desktop's folder chooser, titled title, with no owner
// window. root, when given, is where the chooser starts (the nearest folder of it that
// exists); options are the chooser's defaults when 0. Gives the chosen folder's own bytes, or
// the empty text when the user cancelled or no chooser could be shown.
Text browseForFolder(const Text& title, int32_t options, const Text& root);

} // namespace quarnel
