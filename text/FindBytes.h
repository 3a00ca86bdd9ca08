#pragma once

#include <cstddef>

namespace quarnel {

// The first place needle occurs in haystack, byte for byte, as memmem finds it; null when it
// does not occur. An empty needle is found at the start. Looks at the needle's first and last
// bytes sixteen or thirty-two places at a time, which on text is several times quicker than
// the C library's search.
const char* findBytes(const char* haystack, size_t haystackSize, const char* needle,
                      size_t needleSize);

// The first place where every byte h of haystack meets its byte n of needle as
// (h | mask[k]) == needle[k]: a mask byte of 0x20 over a lower-case ASCII letter lets the letter
// match in either case, a mask byte of 0 asks for the very byte. Null when there is none; an
// empty needle is found at the start. As quick as findBytes.
const char* findBytesMasked(const char* haystack, size_t haystackSize, const char* needle,
                            const char* mask, size_t needleSize);

// One masked needle to look for, as findBytesMasked takes it; not empty.
struct MaskedNeedle {
    const char* bytes;
    const char* mask;
    size_t size;
};

// The first place where either needle occurs, as findBytesMasked finds each, in one pass over
// haystack: for text that mostly holds neither, about as quick as looking for one.
const char* findEitherMasked(const char* haystack, size_t haystackSize, const MaskedNeedle& a,
                             const MaskedNeedle& b);

} // namespace quarnel
