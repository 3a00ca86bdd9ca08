/*
 * Finds the first place in a block of bytes where a needle stands, plainly or under a mask that is
 * ORed onto the haystack, or where either of two masked needles stands; nullptr when there is
 * none. The entry points at the end settle the special sizes, then pick a path by what the
 * processor offers. Each vector loop hands the places it could not load in full to a narrower
 * search: AVX2 to SSE2, SSE2 to memmem or a byte loop. Every stage goes from low addresses to
 * high, which is what makes the first hit the nearest. The one state kept between calls is the
 * cached answer about AVX2.
 */
#include "FindBytes.h"

#include <algorithm>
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
    // Bit k stands for the place at + k, so taking the lowest set bit first gives the earliest
    // match. The first and last bytes are known to agree, which leaves nn - 2 to compare: none for
    // a needle of two, and a wrapped, huge count for a needle of one, so nn must be at least 2.
    while (mask != 0) {
        const auto bit = static_cast<size_t>(__builtin_ctz(mask));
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
    // The load at i + last ends at i + last + 16, so this bound keeps both loads inside the
    // haystack. With hn = 40 and nn = 5 the blocks at 0 and 16 run (16 + 4 + 16 = 36), the one at
    // 32 does not, and memmem gets the last 8 bytes.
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

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// once haveAvx2 has said yes.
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
    // Fewer than 32 starting places are left, and all before i are ruled out. Passing on from h +
    // i, not from the end of the last load, keeps matches that begin here and reach beyond.
    return findSse2(h + i, hn - i, n, nn);
}

bool haveAvx2() {
    // Asked once, at the first call; the initialisation of a local static is safe between threads.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

#endif

// The mask is applied to the haystack side only, so the needle must already hold its masked form.
// With mask 0x20, 'A' (0x41) becomes 0x61 and meets a needle byte 'a'; a needle byte 'A' would
// never match there. The mask also joins bytes other than letters: '[' (0x5B) would meet '{'
// (0x7B).
bool matchesMasked(const char* at, const char* n, const char* mask, size_t nn) {
    for (size_t k = 0; k < nn; ++k) {
        if (static_cast<char>(at[k] | mask[k]) != n[k]) {
            return false;
        }
    }
    return true;
}

const char* findMaskedTail(const char* h, size_t hn, const char* n, const char* mask, size_t nn) {
    // Written as a sum so that a haystack shorter than the needle gives no turns, where hn - nn
    // would wrap.
    for (size_t i = 0; i + nn <= hn; ++i) {
        if (matchesMasked(h + i, n, mask, nn)) {
            return h + i;
        }
    }
    return nullptr;
}

#ifdef QUARNEL_X86

// As the plain search: candidates where the first and last bytes meet the needle's, masked,
// then each compared whole.
inline const char* checkMaskedCandidates(unsigned mask, const char* at, const char* n,
                                         const char* m, size_t nn) {
    while (mask != 0) {
        const auto bit = static_cast<size_t>(__builtin_ctz(mask));
        // One-byte needles do come here, unlike in the plain search, so the size is tested before
        // nn - 2 can wrap. Up to two bytes, the first and last comparisons have already covered
        // the whole needle.
        if (nn <= 2 || matchesMasked(at + bit + 1, n + 1, m + 1, nn - 2)) {
            return at + bit;
        }
        mask &= mask - 1;
    }
    return nullptr;
}

const char* findMaskedSse2(const char* h, size_t hn, const char* n, const char* m, size_t nn) {
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i firstMask = _mm_set1_epi8(m[0]);
    const __m128i lastByte = _mm_set1_epi8(n[nn - 1]);
    const __m128i lastMask = _mm_set1_epi8(m[nn - 1]);
    const size_t last = nn - 1;
    size_t i = 0;
    for (; i + last + 16 <= hn; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + last));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, firstMask), first),
                                            _mm_cmpeq_epi8(_mm_or_si128(y, lastMask), lastByte))));
        if (const char* found = checkMaskedCandidates(mask, h + i, n, m, nn)) {
            return found;
        }
    }
    return findMaskedTail(h + i, hn - i, n, m, nn);
}

__attribute__((target("avx2"))) const char* findMaskedAvx2(const char* h, size_t hn, const char* n,
                                                           const char* m, size_t nn) {
    const __m256i first = _mm256_set1_epi8(n[0]);
    const __m256i firstMask = _mm256_set1_epi8(m[0]);
    const __m256i lastByte = _mm256_set1_epi8(n[nn - 1]);
    const __m256i lastMask = _mm256_set1_epi8(m[nn - 1]);
    const size_t last = nn - 1;
    size_t i = 0;
    for (; i + last + 32 <= hn; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + last));
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, firstMask), first),
                             _mm256_cmpeq_epi8(_mm256_or_si256(y, lastMask), lastByte))));
        if (const char* found = checkMaskedCandidates(mask, h + i, n, m, nn)) {
            return found;
        }
    }
    return findMaskedSse2(h + i, hn - i, n, m, nn);
}

#endif

#ifdef QUARNEL_X86

bool matchesEither(const char* at, const char* end, const MaskedNeedle& a, const MaskedNeedle& b) {
    // The needles may differ in length, so near the end a place can have room for one and not the
    // other; each is measured against what is left before it is read.
    const auto left = static_cast<size_t>(end - at);
    return (a.size <= left && matchesMasked(at, a.bytes, a.mask, a.size)) ||
           (b.size <= left && matchesMasked(at, b.bytes, b.mask, b.size));
}

const char* findEitherTail(const char* h, size_t hn, const MaskedNeedle& a, const MaskedNeedle& b) {
    // Runs to the last byte rather than stopping a needle's length early, since the shorter needle
    // may still fit where the longer does not.
    for (size_t i = 0; i < hn; ++i) {
        if (matchesEither(h + i, h + hn, a, b)) {
            return h + i;
        }
    }
    return nullptr;
}

// Candidates of both needles a vector at a time, each as the one-needle search finds its own,
// then each compared whole, in order.
__attribute__((target("avx2"))) const char*
findEitherAvx2(const char* h, size_t hn, const MaskedNeedle& a, const MaskedNeedle& b) {
    // Both needles must have at least one byte, as their first and last are read here without a
    // test.
    const __m256i aFirst = _mm256_set1_epi8(a.bytes[0]);
    const __m256i aFirstMask = _mm256_set1_epi8(a.mask[0]);
    const __m256i aLast = _mm256_set1_epi8(a.bytes[a.size - 1]);
    const __m256i aLastMask = _mm256_set1_epi8(a.mask[a.size - 1]);
    const __m256i bFirst = _mm256_set1_epi8(b.bytes[0]);
    const __m256i bFirstMask = _mm256_set1_epi8(b.mask[0]);
    const __m256i bLast = _mm256_set1_epi8(b.bytes[b.size - 1]);
    const __m256i bLastMask = _mm256_set1_epi8(b.mask[b.size - 1]);
    // The longer needle sets the bound for all three loads. If it is longer than the haystack, no
    // block runs and the tail search still finds the shorter one.
    const size_t reach = std::max(a.size, b.size) - 1;
    size_t i = 0;
    for (; i + reach + 32 <= hn; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        const __m256i ya = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + a.size - 1));
        const __m256i yb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + b.size - 1));
        const __m256i inA =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, aFirstMask), aFirst),
                             _mm256_cmpeq_epi8(_mm256_or_si256(ya, aLastMask), aLast));
        const __m256i inB =
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, bFirstMask), bFirst),
                             _mm256_cmpeq_epi8(_mm256_or_si256(yb, bLastMask), bLast));
        // Unsigned matters here: the 32nd place sets the sign bit of the int returned, and mask -
        // 1 on the lowest int would overflow.
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(inA, inB)));
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctz(mask));
            // The merged mask no longer tells which needle raised the candidate, so both are
            // tried. This keeps one pass in address order, and the first hit is the nearest of
            // either.
            if (matchesEither(h + i + bit, h + hn, a, b)) {
                return h + i + bit;
            }
            mask &= mask - 1;
        }
    }
    return findEitherTail(h + i, hn - i, a, b);
}

#endif

} // namespace

const char* findBytes(const char* haystack, size_t haystackSize, const char* needle,
                      size_t needleSize) {
    // An empty needle is found at the very start, even in an empty haystack.
    if (needleSize == 0) {
        return haystack;
    }
    if (needleSize > haystackSize) {
        return nullptr;
    }
    // Not just a shortcut: the vector searches compare needleSize - 2 bytes and so rely on two or
    // more.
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

// The pointer returned does not tell which needle matched; where both match at one place, it is
// the same pointer.
const char* findEitherMasked(const char* haystack, size_t haystackSize, const MaskedNeedle& a,
                             const MaskedNeedle& b) {
#ifdef QUARNEL_X86
    if (haveAvx2()) {
        return findEitherAvx2(haystack, haystackSize, a, b);
    }
#endif
    // Two passes, the nearer hit first.
    const char* inA = findBytesMasked(haystack, haystackSize, a.bytes, a.mask, a.size);
    // A hit of b is of use only if it starts before a's, so the second pass ends where the last
    // such hit would. With a at 100 and b five bytes long, it searches 104 bytes, whose last
    // possible start is 99. Near the end this sum can exceed the haystack, hence the min below.
    const size_t before =
        inA == nullptr ? haystackSize : static_cast<size_t>(inA - haystack) + b.size - 1;
    const char* inB =
        findBytesMasked(haystack, std::min(before, haystackSize), b.bytes, b.mask, b.size);
    return inB != nullptr && (inA == nullptr || inB < inA) ? inB : inA;
}

const char* findBytesMasked(const char* haystack, size_t haystackSize, const char* needle,
                            const char* mask, size_t needleSize) {
    if (needleSize == 0) {
        return haystack;
    }
    if (needleSize > haystackSize) {
        return nullptr;
    }
    // With no 0x20 in the mask the faster plain search gives the same answer, provided the mask
    // holds nothing but 0 and 0x20; other bits alone would be ignored here.
    if (std::memchr(mask, 0x20, needleSize) == nullptr) {
        return findBytes(haystack, haystackSize, needle, needleSize);
    }
#ifdef QUARNEL_X86
    return haveAvx2() ? findMaskedAvx2(haystack, haystackSize, needle, mask, needleSize)
                      : findMaskedSse2(haystack, haystackSize, needle, mask, needleSize);
#else
    return findMaskedTail(haystack, haystackSize, needle, mask, needleSize);
#endif
}

} // namespace quarnel
