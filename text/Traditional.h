#pragma once

#include "Text.h"

namespace quarnel {

// t with every double-byte character replaced by its Traditional form through the fixed table,
// curved quotation marks by corner brackets. Same length in bytes; ill-formed units and a lone
// last byte are kept. Absent for the absent or empty text.
Text toTraditional(const Text& t);

} // namespace quarnel
