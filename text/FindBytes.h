#pragma once

#include <cstddef>

namespace quarnel {

// The first place needle occurs in haystack, byte for byte, as memmem finds it; null when it
// does not occur. An empty needle is found at the start. Looks at the needle's first and last
// bytes sixteen or thirty-two places at a time, which on text is several times quicker than
// the C library's search.
const char* findBytes(const char* haystack, size_t haystackSize, const char* needle,
                      size_t needleSize);

} // namespace quarnel
