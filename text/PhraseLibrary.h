#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Utf8.h"

namespace quarnel {

// The one door to OpenCC's dictionaries. Nothing outside this file sees the library: its
// exceptions and any entry it gives that is not sound text become PhraseLibraryFailure, and it is
// only ever asked about valid UTF-8 cut at character boundaries, with an explicit length, so it
// never reads past what it was given.

struct PhraseLibraryFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The character at s[at] of text known to be valid UTF-8 (a piece, or what the library gave and
// was checked), and the offset after it: the hot loops decode without checking again.
inline Utf8Char validUtf8CharAt(std::string_view s, size_t at) {
    const auto b = [&](size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
    };
    const char32_t lead = b(at);
    if (lead < 0x80) {
        return {lead, at + 1};
    }
    if (lead < 0xE0) {
        return {(lead & 0x1F) << 6 | (b(at + 1) & 0x3F), at + 2};
    }
    if (lead < 0xF0) {
        return {(lead & 0x0F) << 12 | (b(at + 1) & 0x3F) << 6 | (b(at + 2) & 0x3F), at + 3};
    }
    return {(lead & 0x07) << 18 | (b(at + 1) & 0x3F) << 12 | (b(at + 2) & 0x3F) << 6 |
                (b(at + 3) & 0x3F),
            at + 4};
}

// A set of Unicode scalar values, one bit each.
class CharSet {
public:
    CharSet() : bits_(0x110000 / 64) {}
    void add(char32_t c) {
        if (c < 0x110000) {
            bits_[c / 64] |= uint64_t{1} << (c % 64);
        }
    }
    bool has(char32_t c) const { return c < 0x110000 && (bits_[c / 64] >> (c % 64) & 1) != 0; }
    void addAll(const CharSet& other) {
        for (size_t k = 0; k < bits_.size(); ++k) {
            bits_[k] |= other.bits_[k];
        }
    }

private:
    std::vector<uint64_t> bits_;
};

// A dictionary's longest entry at the start of a text: how many bytes of it the key covers, and
// the entry's first value.
struct PhraseMatch {
    size_t keyLength = 0;
    std::string value;
};

class PhraseDictionary {
public:
    // Reads the keys of dict (an opencc::Dict) once, so that it is asked only where some key
    // can start. Throws PhraseLibraryFailure when a key is not text.
    explicit PhraseDictionary(std::shared_ptr<const void> dict);
    // The longest entry whose key starts text (valid UTF-8, whole characters); none when no key
    // does. Throws PhraseLibraryFailure when the library fails or gives an entry that is not a
    // prefix of text, or a value that is empty, holds a zero byte or is not UTF-8.
    std::optional<PhraseMatch> longestPrefix(std::string_view text) const;
    // Whether some key starts with c: where none does, the answer is none, whatever follows.
    bool canStart(char32_t c) const { return starts_.has(c); }
    // Every character of every key.
    const CharSet& keyChars() const { return keyChars_; }
    // The keys of one character that have more than one value.
    const CharSet& severalForms() const { return severalForms_; }

private:
    std::optional<PhraseMatch> askLibrary(std::string_view text) const;

    std::shared_ptr<const void> dict_; // an opencc::Dict
    // Where a longer key can start: the first character and the first two characters of each
    // key of more than one character. Everywhere else the answer is that of the one character,
    // which the library gave for each key of one character as the dictionary was loaded. Read
    // only once loaded, so every thread may ask at once.
    CharSet starts_;
    CharSet pairStarts_;
    std::vector<uint64_t> pairFilter_; // one bit per hash of a pair: most misses end here
    std::unordered_set<uint64_t> pairs_;
    std::vector<uint16_t> singleAt_; // by character, 1 + the place of its value; 0 for none
    std::vector<std::string> singleValues_;
    std::unordered_map<char32_t, std::string> otherSingleValues_; // beyond U+FFFF
    CharSet keyChars_;
    CharSet severalForms_;
};

// One of OpenCC's conversions as its configuration file describes it: the dictionary that cuts
// a text into segments, then the dictionaries each segment goes through, in order.
class PhraseChain {
public:
    // Loads the configuration named (such as "s2tw.json") from folder, or from the library's own
    // folder when folder is empty. Throws PhraseLibraryFailure when it cannot.
    static std::shared_ptr<const PhraseChain> load(const std::string& config,
                                                   const std::string& folder);

    const PhraseDictionary& segmentation() const { return segmentation_; }
    const std::vector<PhraseDictionary>& steps() const { return steps_; }
    // Whether c stands in some key of the segmentation's dictionary; a character that does not
    // can be neither inside a phrase nor at its edge.
    bool inSegmentationKey(char32_t c) const { return segmentationKeys_.has(c); }
    // Whether c stands in some key of any of the chain's dictionaries: one that does not maps to
    // itself and no entry reaches across it.
    bool inAnyKey(char32_t c) const { return anyKeys_.has(c); }
    // Whether the first step gives c, on its own, more than one form: only a phrase can say which.
    bool hasSeveralForms(char32_t c) const { return severalForms_.has(c); }
    // Whether the first step asks the segmentation's dictionary first (a group that leads with
    // it): a segment that is one of its keys then takes that key's value in the first step.
    bool firstStepLeadsWithSegmentation() const { return leadsWithSegmentation_; }

private:
    PhraseChain(PhraseDictionary segmentation, std::vector<PhraseDictionary> steps)
        : segmentation_(std::move(segmentation)), steps_(std::move(steps)) {}

    std::shared_ptr<const void> converter_; // keeps every dictionary alive
    PhraseDictionary segmentation_;
    std::vector<PhraseDictionary> steps_;
    CharSet segmentationKeys_;
    CharSet anyKeys_;
    CharSet severalForms_;
    bool leadsWithSegmentation_ = false;
};

} // namespace quarnel
