/*
 * Checks the byte searches against slower or well-known ones: findBytes against memmem,
 * findBytesMasked against a plain double loop, and findEitherMasked against two findBytesMasked
 * calls. A table of named cases comes first, then random rounds whose lengths step through every
 * small size, so that matches fall before, across and after vector boundaries. The generators have
 * fixed seeds, so a failing round comes back on the next run.
 */
#include "FindBytes.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace quarnel;

namespace {

// What findBytes must give: memmem's answer as an offset, -1 for none.
long expected(const std::string& h, const std::string& n) {
    // memmem finds an empty needle at the start, which gives offset 0 as the table expects.
    const void* hit = memmem(h.data(), h.size(), n.data(), n.size());
    return hit == nullptr ? -1 : static_cast<const char*>(hit) - h.data();
}

long found(const std::string& h, const std::string& n) {
    const char* hit = findBytes(h.data(), h.size(), n.data(), n.size());
    return hit == nullptr ? -1 : hit - h.data();
}

TEST(FindBytes, AnswersAsMemmem) {
    // 40 is a multiple of neither 16 nor 32, so a needle placed after the block starts in the
    // middle of such a vector.
    const std::string block(40, 'a');
    struct Case {
        const char* name;
        std::string haystack;
        std::string needle;
        long at;
    } cases[] = {
        {"empty needle", "abc", "", 0},
        {"empty haystack", "", "a", -1},
        {"needle longer than haystack", "ab", "abc", -1},
        {"one byte", "xyz", "z", 2},
        {"at the start", "needle" + block, "needle", 0},
        {"at the very end, past the last whole vector", block + "needle", "needle", 40},
        {"first and last bytes match, middle does not", "nxxxxe" + block + "needle", "needle", 46},
        {"two candidates in one vector, the second is it", "neexle needle" + block, "needle", 7},
        {"overlapping repeats", "aaab" + block, "aab", 1},
        {"high bytes (GBK)", block + "\xD6\xD0\xB9\xFA" + block, "\xD6\xD0\xB9\xFA", 40},
        {"a zero byte inside", block + std::string("a\0b", 3), std::string("a\0b", 3), 40},
        {"absent", block + block, "ab", -1},
        {"needle as long as the haystack", "needle", "needle", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with the offset written in the row and then with memmem, so a mistake in the
        // row shows up as well as one in the search.
        EXPECT_EQ(found(c.haystack, c.needle), c.at);
        EXPECT_EQ(found(c.haystack, c.needle), expected(c.haystack, c.needle));
    }
}

// Every offset and length around the vector widths, on a small alphabet so that candidates
// abound: the vector loop, its hand-over to the tail, and reads near the end.
TEST(FindBytes, AgreesWithMemmemAcrossOffsetsAndLengths) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> letter(0, 2);
    for (int round = 0; round < 4000; ++round) {
        // 131 and 7 share no factor, so each haystack size from 0 to 130 meets each needle length
        // from 1 to 7; the 917 pairs come round at least four times in 4000 rounds. Haystacks
        // shorter than the needle are among them.
        const size_t size = static_cast<size_t>(round % 131);
        std::string h(size, 'a');
        for (char& c : h) {
            c = static_cast<char>('a' + letter(random));
        }
        const size_t length = 1 + static_cast<size_t>(round % 7);
        std::string n(length, 'a');
        for (char& c : n) {
            c = static_cast<char>('a' + letter(random));
        }
        // Kept exactly as long as it needs to be, so reading past it would be caught.
        const std::string exact(h);
        ASSERT_EQ(found(exact, n), expected(exact, n)) << "haystack " << h << ", needle " << n;
    }
}

// The masked search against a naive one: letters marked in the mask match in either case, every
// other byte exactly, at every offset and length around the vector widths.
TEST(FindBytes, MaskedAgreesWithANaiveSearch) {
    std::mt19937 random(5);
    // C1 and E1 differ only in bit 0x20, just as A and a do, but are never masked below. A search
    // that folded them like letters would find false matches.
    const std::string alphabet = "aAbB\xC1\xE1";
    auto pick = [&] { return alphabet[random() % alphabet.size()]; };
    for (int round = 0; round < 6000; ++round) {
        std::string h(static_cast<size_t>(round % 97), 'a');
        for (char& c : h) {
            c = pick();
        }
        const size_t length = 1 + static_cast<size_t>(round % 6);
        std::string n(length, 'a');
        std::string mask(length, '\0');
        for (size_t k = 0; k < length; ++k) {
            n[k] = pick();
            // About half of the letters are made to match in either case; the others keep a zero
            // mask and must match exactly.
            if ((n[k] == 'a' || n[k] == 'A' || n[k] == 'b' || n[k] == 'B') && random() % 2 == 0) {
                // The mask is ORed into the haystack's byte only, so the needle must already have
                // the bit set. 'A' (0x41) | 0x20 is 0x61, which equals 'a' but could never equal
                // an 'A' left in the needle.
                n[k] = static_cast<char>(n[k] | 0x20);
                mask[k] = 0x20;
            }
        }
        long want = -1;
        // Written as at + length so that a haystack shorter than the needle ends the loop at once;
        // size minus length would wrap round. The loop also stops at the first match, since the
        // nearest one is wanted.
        for (size_t at = 0; want < 0 && at + length <= h.size(); ++at) {
            bool all = true;
            for (size_t k = 0; k < length; ++k) {
                all = all && static_cast<char>(h[at + k] | mask[k]) == n[k];
            }
            want = all ? static_cast<long>(at) : -1;
        }
        const std::string exact(h);
        const char* hit =
            findBytesMasked(exact.data(), exact.size(), n.data(), mask.data(), length);
        ASSERT_EQ(hit == nullptr ? -1 : hit - exact.data(), want) << "round " << round;
    }
}

// Either of two masked needles, in one pass, against the nearer of two naive searches.
TEST(FindBytes, EitherAgreesWithTheNearerOfTwo) {
    std::mt19937 random(8);
    const std::string alphabet = "aAbB\xC1\xE1";
    auto pick = [&] { return alphabet[random() % alphabet.size()]; };
    // Makes a needle and its mask together. Only a drawn 'A' may be masked, and it is lowered at
    // the same time to keep the needle in the form the search compares with.
    auto needle = [&](size_t length, std::string& bytes, std::string& mask) {
        bytes.assign(length, 'a');
        mask.assign(length, '\0');
        for (size_t k = 0; k < length; ++k) {
            bytes[k] = pick();
            if (bytes[k] == 'A' && random() % 2 == 0) {
                bytes[k] = 'a';
                mask[k] = 0x20;
            }
        }
    };
    for (int round = 0; round < 6000; ++round) {
        std::string h(static_cast<size_t>(round % 113), 'a');
        for (char& c : h) {
            c = pick();
        }
        std::string an, am, bn, bm;
        needle(1 + random() % 5, an, am);
        needle(1 + random() % 7, bn, bm);
        const std::string exact(h);
        // The single searches come from findBytesMasked itself, so this test relies on the one
        // above having passed.
        const char* a =
            findBytesMasked(exact.data(), exact.size(), an.data(), am.data(), an.size());
        const char* b =
            findBytesMasked(exact.data(), exact.size(), bn.data(), bm.data(), bn.size());
        // Null means no match and must not go into std::min, where it could pass for the nearest.
        // When both needles match at the same place, the pointer is the same whichever is taken.
        const char* want = a == nullptr ? b : b == nullptr ? a : std::min(a, b);
        const char* got =
            findEitherMasked(exact.data(), exact.size(), {an.data(), am.data(), an.size()},
                             {bn.data(), bm.data(), bn.size()});
        ASSERT_EQ(got, want) << "round " << round;
    }
}

} // namespace
