/*
 * Loads OpenCC conversions and answers longest-match questions from their dictionaries, mostly
 * without calling the library. PhraseChain::load reads a configuration, then builds one
 * PhraseDictionary for the segmentation and one for each conversion step. Building one walks all
 * its keys and records which characters and pairs can start a match, along with the values of
 * one-character keys. longestPrefix consults that index first and goes to askLibrary only when a
 * longer key may start the text. Loading, indexing and lookups run inside libraryCall, which turns
 * library errors into PhraseLibraryFailure.
 */
#include "PhraseLibrary.h"

#include "Utf8.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/DictGroup.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MaxMatchSegmentation.hpp>

namespace quarnel {

namespace {

const opencc::Dict& dictOf(const std::shared_ptr<const void>& dict) {
    // The cast is unchecked: the pointer must have been stored as a pointer to opencc::Dict
    // itself, not to some other type.
    return *static_cast<const opencc::Dict*>(dict.get());
}

// The entry's text is the library's: it is checked before anything of ours relies on it.
bool isSoundText(const std::string& s) {
    return !s.empty() && s.find('\0') == std::string::npos && isUtf8(s);
}

// Whatever the library throws reaches our callers as one failure of ours; running out of memory
// stays what it is, so that a caller may retry with less.
template <typename Call> auto libraryCall(Call call) {
    // The order of the handlers matters: PhraseLibraryFailure and std::bad_alloc both derive from
    // std::exception, so after that handler they would never be reached and would lose their
    // meaning.
    try {
        return call();
    } catch (const PhraseLibraryFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const opencc::Exception& e) {
        throw PhraseLibraryFailure(e.what());
    } catch (const std::exception& e) {
        throw PhraseLibraryFailure(e.what());
    } catch (...) {
        throw PhraseLibraryFailure("an unknown failure");
    }
}

// Every dictionary a dictionary stands for: a group's members, else itself.
void collectDicts(const opencc::DictPtr& dict, std::vector<opencc::DictPtr>& out) {
    // Groups may hold groups, so this recurses; members come out in the group's order, and a null
    // dictionary adds nothing.
    if (auto group = std::dynamic_pointer_cast<opencc::DictGroup>(dict)) {
        for (const opencc::DictPtr& member : group->GetDicts()) {
            collectDicts(member, out);
        }
    } else if (dict) {
        out.push_back(dict);
    }
}

// Calls the library's entries by the keys' characters, checking every key.
template <typename Each> void forEachEntry(const opencc::DictPtr& dict, Each each) {
    // A key that stands in several members of a group is visited once for each, so the callback
    // must bear repeats.
    std::vector<opencc::DictPtr> dicts;
    collectDicts(dict, dicts);
    for (const opencc::DictPtr& d : dicts) {
        // Held for the whole inner loop, because the entries are pointers into it.
        const opencc::LexiconPtr lexicon = d->GetLexicon();
        if (!lexicon) {
            throw PhraseLibraryFailure("a dictionary without entries");
        }
        for (size_t k = 0; k < lexicon->Length(); ++k) {
            const opencc::DictEntry* entry = lexicon->At(k);
            const std::string key = entry->Key();
            // Checked before the callback sees the key, since the callbacks decode its first
            // character without asking whether there is one.
            if (!isSoundText(key)) {
                throw PhraseLibraryFailure("a dictionary key that is not text");
            }
            each(key, *entry);
        }
    }
}

void addKeyChars(const std::string& key, CharSet& set) {
    for (size_t at = 0; at < key.size();) {
        const Utf8Char ch = utf8CharAt(key, at);
        set.add(ch.c);
        at = ch.next;
    }
}

// One Config for the process: it keeps each dictionary file it has read, so that the choices
// that share a dictionary load it once.
std::mutex configMutex;
opencc::Config& sharedConfig() {
    static opencc::Config config; // guarded by configMutex
    return config;
}

uint64_t pairOf(char32_t first, char32_t second) {
    // The first character fills the upper 32 bits and the second the lower, so different pairs
    // never share a number: U+4E00 then U+4E8C gives 0x00004E0000004E8C.
    return static_cast<uint64_t>(first) << 32 | second;
}

constexpr size_t pairFilterBits = size_t{1} << 21;
size_t pairBit(uint64_t pair) {
    // The product wraps at 64 bits, and the shift by 43 keeps its top 21 bits, just enough to
    // number the 2^21 bits of the filter. A change of pairFilterBits needs a matching shift. Two
    // pairs may share a bit; that costs a lookup in pairs_, not a wrong answer.
    return static_cast<size_t>((pair * 0x9E3779B97F4A7C15u) >> 43) & (pairFilterBits - 1);
}

} // namespace

// dict must not be null, as it is dereferenced straight away. The index is filled in two passes:
// the walk over the keys gathers the one-character keys, and the library is asked about them
// afterwards.
PhraseDictionary::PhraseDictionary(std::shared_ptr<const void> dict) : dict_(std::move(dict)) {
    libraryCall([&] {
        std::vector<std::string> singleKeys;
        pairFilter_.assign(pairFilterBits / 64, 0);
        singleAt_.assign(0x10000, 0);
        // A shared_ptr that owns nothing, for the library's own way of walking a group.
        const opencc::DictPtr walked(std::shared_ptr<const void>(),
                                     const_cast<opencc::Dict*>(&dictOf(dict_)));
        forEachEntry(walked, [&](const std::string& key, const opencc::DictEntry& entry) {
            addKeyChars(key, keyChars_);
            const Utf8Char first = utf8CharAt(key, 0);
            starts_.add(first.c);
            if (first.next == key.size()) {
                singleKeys.push_back(key);
                if (entry.NumValues() > 1) {
                    severalForms_.add(first.c);
                }
            } else {
                // Only the first two characters are kept, however long the key: a key ABC records
                // A and the pair AB.
                const uint64_t pair = pairOf(first.c, utf8CharAt(key, first.next).c);
                pairStarts_.add(first.c);
                pairFilter_[pairBit(pair) / 64] |= uint64_t{1} << (pairBit(pair) % 64);
                pairs_.insert(pair);
            }
        });
        // The library's answer for each key of one character, asked once, as any caller would
        // get it: through the dictionary as a whole, a group's order included.
        for (const std::string& key : singleKeys) {
            std::optional<PhraseMatch> match = askLibrary(key);
            const char32_t c = utf8CharAt(key, 0).c;
            if (!match) {
                continue;
            }
            // Characters up to U+FFFF index an array directly, and the rarer ones beyond go to a
            // map, which spares an array over all of Unicode.
            if (c > 0xFFFF) {
                otherSingleValues_.emplace(c, std::move(match->value));
            } else if (singleValues_.size() < 0xFFFF) {
                singleValues_.push_back(std::move(match->value));
                // Stored after the push, so the first value gets 1 and 0 stays free to mean none;
                // the size test above keeps the number within 16 bits.
                singleAt_[c] = static_cast<uint16_t>(singleValues_.size());
            }
        }
    });
}

std::optional<PhraseMatch> PhraseDictionary::longestPrefix(std::string_view text) const {
    if (text.empty()) {
        return std::nullopt;
    }
    const Utf8Char first = validUtf8CharAt(text, 0);
    // The tests run from cheapest to dearest: a bit for the first character, a bit for the pair's
    // hash, then the exact set. Requiring text after the first character also makes it sound to
    // decode a second one.
    bool longer = first.next < text.size() && pairStarts_.has(first.c);
    if (longer) {
        const uint64_t pair = pairOf(first.c, validUtf8CharAt(text, first.next).c);
        longer = (pairFilter_[pairBit(pair) / 64] >> (pairBit(pair) % 64) & 1) != 0 &&
                 pairs_.contains(pair);
    }
    if (longer) {
        // A known pair is only a hint: with a key ABC, the text ABD gets here too, and the library
        // may still answer with the key A or with nothing.
        return askLibrary(text);
    }
    // No longer key can start here, so the answer is the one character's.
    if (first.c <= 0xFFFF) {
        const uint16_t at = singleAt_[first.c];
        if (at == 0) {
            return std::nullopt;
        }
        // Slots count from 1, hence the step back. The match length is that of the character
        // itself, 3 bytes for U+4E00.
        return PhraseMatch{first.next, singleValues_[at - 1u]};
    }
    const auto other = otherSingleValues_.find(first.c);
    if (other == otherSingleValues_.end()) {
        return std::nullopt;
    }
    return PhraseMatch{first.next, other->second};
}

std::optional<PhraseMatch> PhraseDictionary::askLibrary(std::string_view text) const {
    return libraryCall([&]() -> std::optional<PhraseMatch> {
        const opencc::Optional<const opencc::DictEntry*> found =
            dictOf(dict_).MatchPrefix(text.data(), text.size());
        if (found.IsNull()) {
            return std::nullopt;
        }
        const std::string key = found.Get()->Key();
        // The size is compared first so that memcmp stays within text. An empty key is refused
        // too, as its match would cover no bytes.
        if (key.empty() || key.size() > text.size() ||
            std::memcmp(key.data(), text.data(), key.size()) != 0) {
            throw PhraseLibraryFailure("an entry that does not start the text");
        }
        PhraseMatch match{key.size(), found.Get()->GetDefault()};
        if (!isSoundText(match.value)) {
            throw PhraseLibraryFailure("an entry whose value is not text");
        }
        return match;
    });
}

std::shared_ptr<const PhraseChain> PhraseChain::load(const std::string& config,
                                                     const std::string& folder) {
    return libraryCall([&]() -> std::shared_ptr<const PhraseChain> {
        opencc::ConverterPtr converter;
        {
            // Guards the reading of configurations only; the indexes are built after the lock is
            // released, so one slow build does not hold up other loads.
            const std::lock_guard lock(configMutex);
            if (folder.empty()) {
                converter = sharedConfig().NewFromFile(config);
            } else {
                // A folder of its own gets a Config of its own, so that nothing of it is kept.
                opencc::Config own;
                converter = own.NewFromFile(folder + "/" + config);
            }
        }
        // The cast gives null for any other way of segmenting, which is refused below, since the
        // chain needs a dictionary to cut by.
        auto segmentation =
            std::dynamic_pointer_cast<opencc::MaxMatchSegmentation>(converter->GetSegmentation());
        if (!segmentation || !segmentation->GetDict() || !converter->GetConversionChain()) {
            throw PhraseLibraryFailure(config + ": not a segmenting conversion");
        }
        std::vector<PhraseDictionary> steps;
        for (const opencc::ConversionPtr& conversion :
             converter->GetConversionChain()->GetConversions()) {
            if (!conversion || !conversion->GetDict()) {
                throw PhraseLibraryFailure(config + ": a step without a dictionary");
            }
            // Indexes the dictionary at once, so a bad key makes the whole load fail instead of a
            // later lookup. A dictionary used by two steps is indexed for each.
            steps.emplace_back(conversion->GetDict());
        }
        // The calls to front() and steps_[0] below rely on at least one step.
        if (steps.empty()) {
            throw PhraseLibraryFailure(config + ": no conversion");
        }
        // The constructor is private, out of reach of std::make_shared. The chain is changed only
        // here and is handed out as const.
        std::shared_ptr<PhraseChain> chain(
            new PhraseChain(PhraseDictionary(segmentation->GetDict()), std::move(steps)));
        chain->converter_ = converter;
        const auto firstGroup = std::dynamic_pointer_cast<opencc::DictGroup>(
            converter->GetConversionChain()->GetConversions().front()->GetDict());
        // Compares pointers, not contents: it holds when the group's first member is the very
        // object the segmentation uses. A first step that is a plain dictionary, not a group,
        // gives false.
        chain->leadsWithSegmentation_ = firstGroup && !firstGroup->GetDicts().empty() &&
                                        firstGroup->GetDicts().front() == segmentation->GetDict();
        chain->segmentationKeys_ = chain->segmentation_.keyChars();
        // Starts from the segmentation's characters and adds those of each step, so a character
        // outside the set is unknown to the whole chain.
        chain->anyKeys_ = chain->segmentation_.keyChars();
        for (const PhraseDictionary& step : chain->steps_) {
            chain->anyKeys_.addAll(step.keyChars());
        }
        chain->severalForms_ = chain->steps_[0].severalForms();
        return chain;
    });
}

} // namespace quarnel
