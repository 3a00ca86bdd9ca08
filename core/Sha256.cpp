/*
 * Computes a SHA-256 digest in two layers. digestWith splits the input into 64-byte blocks, pads
 * the end and writes the eight state words out as bytes, while the block rounds come in as a
 * callable that updates the state in place. Two such callables exist, the plain C++ rounds and, on
 * x86-64, one built on the processor's SHA instructions; both must leave the same words in h, as
 * sha256 picks between them by processor alone.
 */
#include "Sha256.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quarnel {

namespace {

// One constant per round. compressBlocks also loads them four at a time, with unaligned loads
// because the array promises only the alignment of uint32_t.
constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay within 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
constexpr uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void compress(uint32_t (&h)[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Words are big-endian whatever the host's order: bytes 61 62 63 80 give 0x61626380.
        // Building them by shifts also lets block start at any address.
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The eighth working variable is k because h already names the state.
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t t1 = k + s1 + choice + roundConstants[i] + w[i];
        const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The rounds' result is added to the state from before the block, modulo 2^32, which chains
    // each block to those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// The padding and the digest's byte order around compress, which takes whole blocks.
template <typename Compress> Digest digestWith(std::string_view data, Compress compress) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const size_t whole = data.size() / 64;
    if (whole > 0) {
        // Whole blocks are read straight from data; only the rest, under 64 bytes, is copied.
        compress(h, bytes, whole);
    }
    // The tail, the 1 bit, zeros, and the length in bits: one block or two.
    uint8_t tail[128] = {};
    const size_t rest = data.size() - whole * 64;
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (rest > 0) {
        std::memcpy(tail, bytes + whole * 64, rest);
    }
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 bytes after the rest: 55 + 9 = 64 still fits one
    // block, while a rest of 56 needs a second.
    const size_t tailSize = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        // The length is stored big-endian in the last 8 bytes: for 3 bytes of data, bits is 24 and
        // tail[63] becomes 24.
        tail[tailSize - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    compress(h, tail, tailSize / 64);
    Digest digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[static_cast<size_t>(4 * i + j)] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
        }
    }
    return digest;
}

} // namespace

Digest portableSha256(std::string_view data) {
    return digestWith(data, [](uint32_t(&h)[8], const uint8_t* blocks, size_t count) {
        for (size_t b = 0; b < count; ++b) {
            compress(h, blocks + 64 * b);
        }
    });
}

#if defined(__x86_64__)

namespace {

// All three features are needed, because compressBlocks is compiled for them and would hit an
// illegal instruction without one. A processor lacking either cpuid leaf counts as having none.
bool hasShaInstructions() {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return false;
    }
    return ssse3 && sse41 && (b & bit_SHA) != 0;
}

// The state lives in two registers as the instructions want it: A, B, E, F in one and
// C, D, G, H in the other, highest lane first.
__attribute__((target("sha,sse4.1,ssse3"))) void
compressBlocks(uint32_t (&h)[8], const uint8_t* blocks, size_t count) {
    // Reverses the bytes inside each 32-bit lane and leaves the lanes in order.
    const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[0]));
    __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&h[4]));
    // Highest lane first, these shuffles give C, D, A, B and E, F, G, H, from which the next two
    // steps take the halves they need.
    abcd = _mm_shuffle_epi32(abcd, 0xB1);
    efgh = _mm_shuffle_epi32(efgh, 0x1B);
    __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);

    for (size_t b = 0; b < count; ++b) {
        const uint8_t* block = blocks + 64 * b;
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        // m[g % 4] holds the schedule's words 4g..4g+3 while group g's rounds run.
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), bigEndian);
        }
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g >= 4) {
                // Works out four schedule words at once over the oldest four. For g = 4, m[0] goes
                // from words 0..3 to 16..19, and the alignr supplies words 9..12, the w[i - 7]
                // terms.
                __m128i next = _mm_sha256msg1_epu32(m[g % 4], m[(g + 1) % 4]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(m[(g + 3) % 4], m[(g + 2) % 4], 4));
                m[g % 4] = _mm_sha256msg2_epu32(next, m[(g + 3) % 4]);
            }
            __m128i wk = _mm_add_epi32(m[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     &roundConstants[4 * g])));
            // Two rounds make the old A, B, E, F the new C, D, G, H: the registers swap roles.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            // The instruction takes its two round inputs from the low lanes, so the upper two move
            // down for the second pair. After both pairs each register again holds what its name
            // says.
            wk = _mm_shuffle_epi32(wk, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Undoes the lane order set up on entry, so that h holds A to H in index order again.
    const __m128i fromAbef = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i fromCdgh = _mm_shuffle_epi32(cdgh, 0xB1);
    abcd = _mm_blend_epi16(fromAbef, fromCdgh, 0xF0);
    efgh = _mm_alignr_epi8(fromCdgh, fromAbef, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[0]), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&h[4]), efgh);
}

} // namespace

#endif

Digest sha256(std::string_view data) {
#if defined(__x86_64__)
    // Several times faster than the portable rounds, and a conversion digests every byte it
    // reads and writes.
    static const bool shaInstructions = hasShaInstructions();
    // The processor is asked once, on the first call; threads arriving meanwhile wait for that
    // answer.
    if (shaInstructions) {
        return digestWith(data, [](uint32_t(&h)[8], const uint8_t* blocks, size_t count) {
            compressBlocks(h, blocks, count);
        });
    }
#endif
    return portableSha256(data);
}

} // namespace quarnel
