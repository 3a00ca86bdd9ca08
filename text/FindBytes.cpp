/*
 * Finds a needle in a byte range by comparing its first and last bytes at many places at once,
 * then checking the survivors whole. findBytes itself settles needles that are empty, one byte
 * long or longer than the haystack, so the vector searches get at least two bytes. On x86 the AVX2
 * search hands its tail to the SSE2 one, which hands its own to memmem.
 */
#include "FindBytes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUARNEL_X86 1
#endif

namespace quarnel {

namespace {

#ifdef QUARNEL_X86

// Candidates are the places where both the needle's first and its last byte stand where they
// would, found a vector's width of places at a time; each is then compared whole. What is left
// at the end, shorter than a vector, goes to memmem.
inline const char* checkCandidates(unsigned mask, const char* at, const char* n, size_t nn) {
    // Bit k stands for a match starting at at + k; the lowest bit goes first, so the leftmost
    // match wins.
    while (mask != 0) {
        const auto bit = static_cast<size_t>(__builtin_ctz(mask));
        // Both end bytes already match, so only the nn - 2 between them are compared. A two-byte
        // needle compares none; a shorter one would make the count wrap.
        if (std::memcmp(at + bit + 1, n + 1, nn - 2) == 0) {
            return at + bit;
        }
        mask &= mask - 1;
    }
    return nullptr;
}

const char* findSse2(const char* h, size_t hn, const char* n, size_t nn) {
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i lastByte = _mm_set1_epi8(n[nn - 1]);
    const size_t last = nn - 1;
    size_t i = 0;
    // The second load ends at i + last + 15, so this bound keeps it inside the haystack. With hn
    // 40 and nn 5, blocks start at 0 and 16, and memmem gets the 8 bytes from 32.
    for (; i + last + 16 <= hn; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + last));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(y, lastByte))));
        if (const char* found = checkCandidates(mask, h + i, n, nn)) {
            return found;
        }
    }
    return static_cast<const char*>(memmem(h + i, hn - i, n, nn));
}

// Compiled for AVX2 whatever the rest of the build targets, so it may be called only once haveAvx2
// has said yes.
__attribute__((target("avx2"))) const char* findAvx2(const char* h, size_t hn, const char* n,
                                                     size_t nn) {
    const __m256i first = _mm256_set1_epi8(n[0]);
    const __m256i lastByte = _mm256_set1_epi8(n[nn - 1]);
    const size_t last = nn - 1;
    size_t i = 0;
    for (; i + last + 32 <= hn; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + last));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(x, first), _mm256_cmpeq_epi8(y, lastByte))));
        if (const char* found = checkCandidates(mask, h + i, n, nn)) {
            return found;
        }
    }
    return findSse2(h + i, hn - i, n, nn);
}

bool haveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

#endif

} // namespace

const char* findBytes(const char* haystack, size_t haystackSize, const char* needle,
                      size_t needleSize) {
    if (needleSize == 0) {
        return haystack;
    }
    if (needleSize > haystackSize) {
        return nullptr;
    }
    if (needleSize == 1) {
        return static_cast<const char*>(std::memchr(haystack, needle[0], haystackSize));
    }
#ifdef QUARNEL_X86
    return haveAvx2() ? findAvx2(haystack, haystackSize, needle, needleSize)
                      : findSse2(haystack, haystackSize, needle, needleSize);
#else
    return static_cast<const char*>(memmem(haystack, haystackSize, needle, needleSize));
#endif
}

} // namespace quarnel
