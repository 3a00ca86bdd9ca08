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
    return *static_cast<const opencc::Dict*>(dict.get());
}

// The entry's text is the library's: it is checked before anything of ours relies on it.
bool isSoundText(const std::string& s) {
    return !s.empty() && s.find('\0') == std::string::npos && isUtf8(s);
}

// Every dictionary a dictionary stands for: a group's members, else itself.
void collectDicts(const opencc::DictPtr& dict, std::vector<opencc::DictPtr>& out) {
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
    std::vector<opencc::DictPtr> dicts;
    collectDicts(dict, dicts);
    for (const opencc::DictPtr& d : dicts) {
        const opencc::LexiconPtr lexicon = d->GetLexicon();
        if (!lexicon) {
            throw PhraseLibraryFailure("a dictionary without entries");
        }
        for (size_t k = 0; k < lexicon->Length(); ++k) {
            const opencc::DictEntry* entry = lexicon->At(k);
            const std::string key = entry->Key();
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

} // namespace

std::optional<PhraseMatch> PhraseDictionary::longestPrefix(std::string_view text) const {
    try {
        const opencc::Optional<const opencc::DictEntry*> found =
            dictOf(dict_).MatchPrefix(text.data(), text.size());
        if (found.IsNull()) {
            return std::nullopt;
        }
        const std::string key = found.Get()->Key();
        if (key.empty() || key.size() > text.size() ||
            std::memcmp(key.data(), text.data(), key.size()) != 0) {
            throw PhraseLibraryFailure("an entry that does not start the text");
        }
        PhraseMatch match{key.size(), found.Get()->GetDefault()};
        if (!isSoundText(match.value)) {
            throw PhraseLibraryFailure("an entry whose value is not text");
        }
        return match;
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

std::shared_ptr<const PhraseChain> PhraseChain::load(const std::string& config,
                                                     const std::string& folder) {
    try {
        opencc::ConverterPtr converter;
        {
            const std::lock_guard lock(configMutex);
            if (folder.empty()) {
                converter = sharedConfig().NewFromFile(config);
            } else {
                // A folder of its own gets a Config of its own, so that nothing of it is kept.
                opencc::Config own;
                converter = own.NewFromFile(folder + "/" + config);
            }
        }
        auto segmentation =
            std::dynamic_pointer_cast<opencc::MaxMatchSegmentation>(converter->GetSegmentation());
        if (!segmentation || !segmentation->GetDict() || !converter->GetConversionChain()) {
            throw PhraseLibraryFailure(config + ": not a segmenting conversion");
        }
        std::vector<PhraseDictionary> steps;
        std::vector<opencc::DictPtr> stepDicts;
        for (const opencc::ConversionPtr& conversion :
             converter->GetConversionChain()->GetConversions()) {
            if (!conversion || !conversion->GetDict()) {
                throw PhraseLibraryFailure(config + ": a step without a dictionary");
            }
            stepDicts.push_back(conversion->GetDict());
            steps.emplace_back(conversion->GetDict());
        }
        if (steps.empty()) {
            throw PhraseLibraryFailure(config + ": no conversion");
        }
        std::shared_ptr<PhraseChain> chain(
            new PhraseChain(PhraseDictionary(segmentation->GetDict()), std::move(steps)));
        chain->converter_ = converter;
        forEachEntry(segmentation->GetDict(), [&](const std::string& key, const auto&) {
            addKeyChars(key, chain->segmentationKeys_);
            addKeyChars(key, chain->anyKeys_);
        });
        for (size_t k = 0; k < stepDicts.size(); ++k) {
            forEachEntry(stepDicts[k], [&](const std::string& key, const opencc::DictEntry& e) {
                addKeyChars(key, chain->anyKeys_);
                if (k == 0 && utf8CharAt(key, 0).next == key.size() && e.NumValues() > 1) {
                    chain->severalForms_.add(utf8CharAt(key, 0).c);
                }
            });
        }
        return chain;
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

} // namespace quarnel
