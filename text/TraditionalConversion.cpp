#include "TraditionalConversion.h"

#include "PhraseLibrary.h"
#include "TraditionalUtf8.h"
#include "Utf8.h"

#include <memory>
#include <mutex>

namespace quarnel {

namespace {

struct VariantRow {
    ConversionVariant variant;
    std::string_view name;
    std::string_view label;
    std::string_view config; // the library's configuration; none for the table alone
};

constexpr std::array<VariantRow, 5> variantRows = {{
    {ConversionVariant::Trad, "trad", "繁体", "s2tw.json"},
    {ConversionVariant::Char, "char", "逐字", ""},
    {ConversionVariant::Taiwan, "tw", "台湾正体", "s2tw.json"},
    {ConversionVariant::HongKong, "hk", "香港繁体", "s2hk.json"},
    {ConversionVariant::TaiwanPhrases, "twp", "台湾用语", "s2twp.json"},
}};

const VariantRow& rowOf(ConversionVariant variant) {
    for (const VariantRow& row : variantRows) {
        if (row.variant == variant) {
            return row;
        }
    }
    return variantRows[0];
}

// The library's chains, each loaded once for the process and shared by every thread. A failed
// load is kept too, so that a run over many files does not try it for each; prepareConversion,
// which a run calls as it begins, tries it again.
struct LoadedChain {
    bool tried = false;
    std::shared_ptr<const PhraseChain> chain;
    std::string problem;
};
std::mutex chainsMutex;
std::array<LoadedChain, variantRows.size()> chains; // guarded by chainsMutex, by variantRows row
std::string dataFolder;                             // guarded by chainsMutex; empty: the library's

size_t rowIndex(ConversionVariant variant) {
    return static_cast<size_t>(&rowOf(variant) - variantRows.data());
}

std::shared_ptr<const PhraseChain> sharedChain(ConversionVariant variant, bool retry) {
    const std::lock_guard lock(chainsMutex);
    LoadedChain& loaded = chains[rowIndex(variant)];
    if (!loaded.tried || (retry && !loaded.chain)) {
        loaded.tried = true;
        try {
            loaded.chain = PhraseChain::load(std::string(rowOf(variant).config), dataFolder);
            loaded.problem.clear();
        } catch (const PhraseLibraryFailure& failure) {
            loaded.problem = failure.what();
        }
    }
    return loaded.chain;
}

void noteProblem(ConversionVariant variant, const char* problem) {
    const std::lock_guard lock(chainsMutex);
    chains[rowIndex(variant)].problem = problem;
}

// The marks the Taiwan and Hong Kong choices write as those regions do; the table's own, which
// the other choices keep, turns double marks into the double corner brackets instead.
std::string_view regionalQuote(char32_t c) {
    switch (c) {
    case U'\u201C':
        return "\u300C";
    case U'\u201D':
        return "\u300D";
    case U'\u2018':
        return "\u300E";
    case U'\u2019':
        return "\u300F";
    default:
        return {};
    }
}

size_t charCount(std::string_view s) {
    size_t count = 0;
    for (size_t at = 0; at < s.size(); at = validUtf8CharAt(s, at).next) {
        ++count;
    }
    return count;
}

// The converted text as it grows, and the spans when they are wanted.
class Output {
public:
    Output(std::string_view source, bool withSpans) : source_(source), withSpans_(withSpans) {
        text.reserve(source.size() + source.size() / 8);
    }

    void copy(size_t start, size_t end) { text.append(source_.substr(start, end - start)); }

    // Source bytes [start, end) become target; a span is kept when they differ or a phrase chose.
    void put(size_t start, size_t end, std::string_view target, bool byPhrase) {
        if (withSpans_ && (byPhrase || source_.substr(start, end - start) != target)) {
            spans.push_back({start, end, text.size(), text.size() + target.size(), byPhrase});
        }
        text.append(target);
    }

    // The character at [start, end) through the table.
    void putByTable(size_t start, size_t end, char32_t c) {
        const char32_t mapped = toTraditionalChar(c);
        if (mapped == c) {
            copy(start, end);
            return;
        }
        const size_t targetStart = text.size();
        appendUtf8(text, mapped);
        if (withSpans_) {
            spans.push_back({start, end, targetStart, text.size(), false});
        }
    }

    bool withSpans() const { return withSpans_; }

    std::string text;
    std::vector<ConvertedSpan> spans;

private:
    std::string_view source_;
    bool withSpans_;
};

// Walks text and hands over, in order, each stretch of characters that may take part in a
// dictionary's entry (a piece: whole, valid UTF-8 characters, never a zero byte) and everything
// else one character, or one ill-formed byte, or one run of ASCII at a time. A character that
// stands in no key of the dictionaries is a firm edge: no entry reaches across it, so a piece
// converts as the whole text would.
template <typename Joins, typename OnPiece, typename OnOther>
void walkPieces(std::string_view text, bool asciiInKeys, Joins joins, OnPiece onPiece,
                OnOther onOther) {
    constexpr size_t none = std::string_view::npos;
    size_t pieceStart = none;
    auto flush = [&](size_t end) {
        if (pieceStart != none) {
            onPiece(pieceStart, end);
            pieceStart = none;
        }
    };
    auto isAscii = [&](size_t at) { return static_cast<unsigned char>(text[at]) < 0x80; };
    size_t at = 0;
    while (at < text.size()) {
        if (isAscii(at)) {
            size_t run = at;
            while (run < text.size() && isAscii(run)) {
                ++run;
            }
            if (!asciiInKeys) {
                flush(at);
                onOther(at, run, 0, false);
                at = run;
                continue;
            }
            // ASCII stands in some keys (U盤): a run of such letters joins the piece it follows
            // or the one it leads into, and is plain text otherwise.
            if (!joins(static_cast<unsigned char>(text[at]))) {
                flush(at);
                size_t plain = at + 1;
                while (plain < run && !joins(static_cast<unsigned char>(text[plain]))) {
                    ++plain;
                }
                onOther(at, plain, 0, false);
                at = plain;
                continue;
            }
            size_t keyed = at;
            while (keyed < run && joins(static_cast<unsigned char>(text[keyed]))) {
                ++keyed;
            }
            bool leadsIn = false;
            if (keyed == run && run < text.size()) {
                const Utf8Char next = utf8CharAt(text, run);
                leadsIn = next.next - run > 1 && joins(next.c);
            }
            if (keyed > at && (pieceStart != none || leadsIn)) {
                if (pieceStart == none) {
                    pieceStart = at;
                }
                at = keyed;
                continue;
            }
            flush(at);
            onOther(at, keyed, 0, false);
            at = keyed;
            continue;
        }
        const Utf8Char ch = utf8CharAt(text, at);
        const bool wellFormed = ch.next - at > 1;
        if (wellFormed && joins(ch.c)) {
            if (pieceStart == none) {
                pieceStart = at;
            }
        } else {
            flush(at);
            onOther(at, ch.next, ch.c, wellFormed);
        }
        at = ch.next;
    }
    flush(text.size());
}

bool asciiStandsInKeys(const PhraseChain& chain, bool segmentationOnly) {
    for (char32_t c = 1; c < 0x80; ++c) {
        if (segmentationOnly ? chain.inSegmentationKey(c) : chain.inAnyKey(c)) {
            return true;
        }
    }
    return false;
}

// One step of a chain over text, as the library's own conversion goes: at each place the
// longest entry, else the character as it is. With matches, each place is recorded.
struct StepMatch {
    size_t inStart, inEnd, outStart, outEnd;
    bool phrase; // the entry's key is more than one character
};

// Appends to out; matches, when given, count from where out began.
void applyStepTo(std::string& out, const PhraseDictionary& dict, std::string_view in,
                 std::vector<StepMatch>* matches) {
    const size_t base = out.size();
    for (size_t at = 0; at < in.size();) {
        const Utf8Char ch = validUtf8CharAt(in, at);
        const size_t oneChar = ch.next;
        const size_t outStart = out.size() - base;
        if (!dict.canStart(ch.c)) {
            out.append(in.substr(at, oneChar - at));
            if (matches != nullptr) {
                matches->push_back({at, oneChar, outStart, out.size() - base, false});
            }
            at = oneChar;
            continue;
        }
        const std::optional<PhraseMatch> match = dict.longestPrefix(in.substr(at));
        size_t next = oneChar;
        if (match) {
            next = at + match->keyLength;
            out.append(match->value);
        } else {
            out.append(in.substr(at, oneChar - at));
        }
        if (matches != nullptr) {
            matches->push_back({at, next, outStart, out.size() - base, next > oneChar});
        }
        at = next;
    }
}

std::string applyStep(const PhraseDictionary& dict, std::string_view in,
                      std::vector<StepMatch>* matches) {
    std::string out;
    out.reserve(in.size() + 8);
    applyStepTo(out, dict, in, matches);
    return out;
}

// text through steps first and on, appended to out.
void applyStepsTo(std::string& out, const std::vector<PhraseDictionary>& steps, size_t first,
                  std::string_view text) {
    if (first >= steps.size()) {
        out.append(text);
        return;
    }
    std::string a;
    std::string b;
    std::string_view current = text;
    for (size_t k = first; k + 1 < steps.size(); ++k) {
        std::string& next = (k - first) % 2 == 0 ? a : b;
        next.clear();
        applyStepTo(next, steps[k], current, nullptr);
        current = next;
    }
    applyStepTo(out, steps.back(), current, nullptr);
}

std::string applySteps(const std::vector<PhraseDictionary>& steps, size_t first,
                       std::string_view text) {
    std::string out;
    applyStepsTo(out, steps, first, text);
    return out;
}

// Our own phrases, in place of the library's where its data is plainly wrong for the people
// this tool is for. Each one is weighed by bench/quality-benchmark.sh; none is here for one text.
struct Correction {
    std::string_view simplified;
    std::string_view traditional; // before the regional forms, as the library's first step gives
};
constexpr std::array<Correction, 1> corrections = {{
    // The cursor. OpenCC writes 遊標, a word nobody uses: Taiwan's and Hong Kong's dictionaries
    // and software write 游標. Measured, net: 108 fewer errors in 270,000 Han characters of
    // Taiwan text, 80 fewer in 201,000 of Hong Kong text.
    {"游标", "游標"},
}};

// The phrase that starts text: ours where one of them is at least as long as the library's.
struct Phrase {
    PhraseMatch match;
    bool corrected = false;
};
std::optional<Phrase> phraseAt(const PhraseChain& chain, std::string_view text) {
    std::optional<PhraseMatch> found;
    if (!text.empty() && chain.segmentation().canStart(validUtf8CharAt(text, 0).c)) {
        found = chain.segmentation().longestPrefix(text);
    }
    for (const Correction& c : corrections) {
        if (text.starts_with(c.simplified) && (!found || found->keyLength <= c.simplified.size())) {
            return Phrase{{c.simplified.size(), std::string(c.traditional)}, true};
        }
    }
    if (!found) {
        return std::nullopt;
    }
    return Phrase{std::move(*found), false};
}

// The segments the library cuts a piece into: the longest phrase at each place, and the runs
// between them.
struct Segment {
    size_t start, end;
    // What the first step makes of it, when that is known already: our phrase's form, or the
    // value of the segmentation's key where the first step asks that dictionary first.
    std::optional<std::string> firstStep;
};
std::vector<Segment> segmentsOf(const PhraseChain& chain, std::string_view piece) {
    std::vector<Segment> segments;
    size_t runStart = 0;
    size_t at = 0;
    while (at < piece.size()) {
        std::optional<Phrase> phrase = phraseAt(chain, piece.substr(at));
        if (!phrase) {
            at = validUtf8CharAt(piece, at).next;
            continue;
        }
        if (runStart < at) {
            segments.push_back({runStart, at, std::nullopt});
        }
        const size_t end = at + phrase->match.keyLength;
        const bool known = phrase->corrected || chain.firstStepLeadsWithSegmentation();
        segments.push_back(
            {at, end, known ? std::optional(std::move(phrase->match.value)) : std::nullopt});
        at = end;
        runStart = at;
    }
    if (runStart < piece.size()) {
        segments.push_back({runStart, piece.size(), std::nullopt});
    }
    return segments;
}

// A stretch of a segment through the steps so far: source bytes and the text they became.
struct Part {
    size_t sourceStart, sourceEnd, targetStart, targetEnd;
    bool phrase;
};

// Parts after one more step, whose matches cover the text the parts became: where a match and
// the parts disagree on an edge, they are joined until their edges meet.
std::vector<Part> joinParts(const std::vector<Part>& parts, const std::vector<StepMatch>& step) {
    std::vector<Part> joined;
    size_t i = 0;
    size_t j = 0;
    while (i < parts.size() && j < step.size()) {
        const size_t firstPart = i;
        const size_t firstMatch = j;
        bool phrase = parts[i].phrase || step[j].phrase;
        while (parts[i].targetEnd != step[j].inEnd) {
            if (parts[i].targetEnd < step[j].inEnd && i + 1 < parts.size()) {
                ++i;
                phrase = phrase || parts[i].phrase;
            } else if (j + 1 < step.size()) {
                ++j;
                phrase = phrase || step[j].phrase;
            } else {
                throw PhraseLibraryFailure("a step that does not cover its text");
            }
        }
        joined.push_back({parts[firstPart].sourceStart, parts[i].sourceEnd,
                          step[firstMatch].outStart, step[j].outEnd, phrase});
        ++i;
        ++j;
    }
    return joined;
}

// A regional choice (OpenCC's s2tw, s2hk, s2twp) over one piece at base in the source.
void convertRegionalPiece(const PhraseChain& chain, std::string_view source, size_t base,
                          size_t end, Output& out) {
    const std::string_view piece = source.substr(base, end - base);
    const std::vector<PhraseDictionary>& steps = chain.steps();
    for (const Segment& seg : segmentsOf(chain, piece)) {
        const size_t segStart = seg.start;
        const std::string_view segment = piece.substr(segStart, seg.end - segStart);
        if (!out.withSpans()) {
            if (seg.firstStep) {
                applyStepsTo(out.text, steps, 1, *seg.firstStep);
            } else {
                applyStepsTo(out.text, steps, 0, segment);
            }
            continue;
        }
        std::vector<StepMatch> matches;
        std::string current;
        if (seg.firstStep) {
            current = *seg.firstStep;
            matches.push_back({0, segment.size(), 0, current.size(),
                               validUtf8CharAt(segment, 0).next < segment.size()});
        } else {
            current = applyStep(steps[0], segment, &matches);
        }
        std::vector<Part> parts;
        for (const StepMatch& m : matches) {
            parts.push_back({base + segStart + m.inStart, base + segStart + m.inEnd, m.outStart,
                             m.outEnd, m.phrase});
        }
        for (size_t k = 1; k < steps.size(); ++k) {
            matches.clear();
            std::string next = applyStep(steps[k], current, &matches);
            parts = joinParts(parts, matches);
            current = std::move(next);
        }
        for (const Part& part : parts) {
            const std::string_view from =
                source.substr(part.sourceStart, part.sourceEnd - part.sourceStart);
            const std::string_view to = std::string_view(current).substr(
                part.targetStart, part.targetEnd - part.targetStart);
            if (!part.phrase || charCount(from) != charCount(to)) {
                out.put(part.sourceStart, part.sourceEnd, to, part.phrase);
                continue;
            }
            // Character for character: each one says whether the phrase gave it another form
            // than it has on its own.
            size_t a = 0;
            size_t b = 0;
            while (a < from.size()) {
                const size_t aNext = validUtf8CharAt(from, a).next;
                const size_t bNext = validUtf8CharAt(to, b).next;
                const std::string_view one = from.substr(a, aNext - a);
                const std::string_view made = to.substr(b, bNext - b);
                const bool byPhrase = applySteps(steps, 0, one) != made;
                out.put(part.sourceStart + a, part.sourceStart + aNext, made, byPhrase);
                a = aNext;
                b = bNext;
            }
        }
    }
}

// 繁体 over one piece: the table, except where a phrase covers a character of several forms
// and gives it another one than the table's, written in the table's (Taiwan's) regional forms.
void convertTradPiece(const PhraseChain& chain, std::string_view source, size_t base, size_t end,
                      Output& out) {
    const std::string_view piece = source.substr(base, end - base);
    bool needsPhrases = false;
    for (size_t at = 0; at < piece.size() && !needsPhrases;) {
        const Utf8Char ch = validUtf8CharAt(piece, at);
        needsPhrases = chain.hasSeveralForms(ch.c);
        at = ch.next;
    }
    auto byTable = [&](size_t from, size_t to) {
        for (size_t at = from; at < to;) {
            const Utf8Char ch = validUtf8CharAt(piece, at);
            out.putByTable(base + at, base + ch.next, ch.c);
            at = ch.next;
        }
    };
    if (!needsPhrases) {
        byTable(0, piece.size());
        return;
    }
    size_t at = 0;
    while (at < piece.size()) {
        const size_t oneChar = validUtf8CharAt(piece, at).next;
        const std::optional<Phrase> phrase = phraseAt(chain, piece.substr(at));
        const PhraseMatch* match = phrase ? &phrase->match : nullptr;
        if (match == nullptr || at + match->keyLength <= oneChar) {
            byTable(at, oneChar);
            at = oneChar;
            continue;
        }
        const size_t keyEnd = at + match->keyLength;
        const std::string_view key = piece.substr(at, match->keyLength);
        bool decides = false;
        for (size_t k = 0; k < key.size() && !decides; k = validUtf8CharAt(key, k).next) {
            decides = chain.hasSeveralForms(validUtf8CharAt(key, k).c);
        }
        if (!decides) {
            byTable(at, keyEnd);
            at = keyEnd;
            continue;
        }
        const std::string value = applySteps(chain.steps(), 1, match->value);
        if (charCount(key) != charCount(value)) {
            out.put(base + at, base + keyEnd, value, true);
            at = keyEnd;
            continue;
        }
        size_t v = 0;
        for (size_t k = 0; k < key.size();) {
            const Utf8Char kc = validUtf8CharAt(key, k);
            const Utf8Char vc = validUtf8CharAt(value, v);
            if (chain.hasSeveralForms(kc.c) && vc.c != toTraditionalChar(kc.c)) {
                out.put(base + at + k, base + at + kc.next,
                        std::string_view(value).substr(v, vc.next - v), true);
            } else {
                out.putByTable(base + at + k, base + at + kc.next, kc.c);
            }
            k = kc.next;
            v = vc.next;
        }
        at = keyEnd;
    }
}

bool holdsNonAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

void convertByTable(std::string_view text, Output& out) {
    walkPieces(
        text, false, [](char32_t) { return false; }, [](size_t, size_t) {},
        [&](size_t start, size_t end, char32_t c, bool wellFormed) {
            if (wellFormed) {
                out.putByTable(start, end, c);
            } else {
                out.copy(start, end);
            }
        });
}

void convertTrad(const PhraseChain& chain, std::string_view text, Output& out) {
    walkPieces(
        text, asciiStandsInKeys(chain, true),
        [&](char32_t c) { return chain.inSegmentationKey(c); },
        [&](size_t start, size_t end) { convertTradPiece(chain, text, start, end, out); },
        [&](size_t start, size_t end, char32_t c, bool wellFormed) {
            if (wellFormed) {
                out.putByTable(start, end, c);
            } else {
                out.copy(start, end);
            }
        });
}

void convertRegional(const PhraseChain& chain, std::string_view text, Output& out) {
    walkPieces(
        text, asciiStandsInKeys(chain, false),
        [&](char32_t c) { return chain.inAnyKey(c) && regionalQuote(c).empty(); },
        [&](size_t start, size_t end) { convertRegionalPiece(chain, text, start, end, out); },
        [&](size_t start, size_t end, char32_t c, bool wellFormed) {
            const std::string_view quote = wellFormed ? regionalQuote(c) : std::string_view();
            if (!quote.empty()) {
                out.put(start, end, quote, false);
            } else {
                out.copy(start, end);
            }
        });
}

std::optional<ConvertedText> convertWith(const PhraseChain* chain, std::string_view utf8,
                                         ConversionVariant variant, bool withSpans) {
    Output out(utf8, withSpans);
    if (variant == ConversionVariant::Char) {
        convertByTable(utf8, out);
    } else if (chain == nullptr) {
        if (holdsNonAscii(utf8)) {
            return std::nullopt;
        }
        out.copy(0, utf8.size());
    } else if (variant == ConversionVariant::Trad) {
        convertTrad(*chain, utf8, out);
    } else {
        convertRegional(*chain, utf8, out);
    }
    return ConvertedText{std::move(out.text), std::move(out.spans)};
}

std::optional<ConvertedText> convertShared(std::string_view utf8, ConversionVariant variant,
                                           bool withSpans) {
    std::shared_ptr<const PhraseChain> chain;
    if (variant != ConversionVariant::Char && holdsNonAscii(utf8)) {
        chain = sharedChain(variant, false);
        if (!chain) {
            return std::nullopt;
        }
    }
    try {
        return convertWith(chain.get(), utf8, variant, withSpans);
    } catch (const PhraseLibraryFailure& failure) {
        noteProblem(variant, failure.what());
        return std::nullopt;
    }
}

} // namespace

std::string_view variantName(ConversionVariant variant) {
    return rowOf(variant).name;
}

std::optional<ConversionVariant> variantNamed(std::string_view name) {
    for (const VariantRow& row : variantRows) {
        if (row.name == name) {
            return row.variant;
        }
    }
    return std::nullopt;
}

std::string_view variantLabel(ConversionVariant variant) {
    return rowOf(variant).label;
}

bool variantChangesLength(ConversionVariant variant) {
    return variant == ConversionVariant::TaiwanPhrases;
}

std::optional<std::string> convertTraditional(std::string_view utf8, ConversionVariant variant) {
    if (variant == ConversionVariant::Char) {
        return toTraditionalUtf8(utf8);
    }
    std::optional<ConvertedText> converted = convertShared(utf8, variant, false);
    if (!converted) {
        return std::nullopt;
    }
    return std::move(converted->text);
}

std::optional<ConvertedText> convertTraditionalWithSpans(std::string_view utf8,
                                                         ConversionVariant variant) {
    return convertShared(utf8, variant, true);
}

bool prepareConversion(ConversionVariant variant) {
    return variant == ConversionVariant::Char || sharedChain(variant, true) != nullptr;
}

std::string conversionProblem(ConversionVariant variant) {
    if (variant == ConversionVariant::Char) {
        return {};
    }
    const std::lock_guard lock(chainsMutex);
    return chains[rowIndex(variant)].problem;
}

void useConversionData(const std::string& folder) {
    const std::lock_guard lock(chainsMutex);
    dataFolder = folder;
    chains = {};
}

} // namespace quarnel
