#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Simplified-to-Traditional conversion of UTF-8 text, in the five ways the user can choose.
// Char is the table, one character at a time; the others read phrases through OpenCC's
// dictionaries, so that a character with several Traditional forms takes the one its word needs.
// Every byte that is not part of a character the conversion changes (ASCII, markup, line ends, a
// byte-order mark, emoji, ill-formed bytes) comes out as it went in.
enum class ConversionVariant {
    Trad,          // 繁体: the table, except where a phrase decides a character of several forms
    Char,          // 逐字: the table alone, toTraditionalUtf8 byte for byte
    Taiwan,        // 台湾正体: Taiwan's standard forms, by phrase (OpenCC s2tw)
    HongKong,      // 香港繁体: Hong Kong's standard forms, by phrase (OpenCC s2hk)
    TaiwanPhrases, // 台湾用语: Taiwan's forms and wording (OpenCC s2twp); changes the length
};

inline constexpr ConversionVariant defaultConversionVariant = ConversionVariant::Trad;

// Every choice, in the order the window offers them.
inline constexpr std::array<ConversionVariant, 5> conversionVariants = {
    ConversionVariant::Trad, ConversionVariant::Char, ConversionVariant::Taiwan,
    ConversionVariant::HongKong, ConversionVariant::TaiwanPhrases};

// The stable name of a choice, for the harness and the settings: char, trad, tw, hk or twp.
std::string_view variantName(ConversionVariant variant);
// The choice a stable name names; none for any other text.
std::optional<ConversionVariant> variantNamed(std::string_view name);
// The choice as the window names it (UTF-8): 繁体, 逐字, 台湾正体, 香港繁体, 台湾用语.
std::string_view variantLabel(ConversionVariant variant);
// Whether the choice may give a text of another length in characters (台湾用语's wording).
bool variantChangesLength(ConversionVariant variant);

// One stretch that the conversion changed, or that a phrase decided: source bytes
// [sourceStart, sourceEnd) became target bytes [targetStart, targetEnd). A stretch is one
// character wherever the phrase maps character for character, else the whole phrase. In order,
// none overlapping; every byte outside them was copied unchanged.
struct ConvertedSpan {
    size_t sourceStart = 0;
    size_t sourceEnd = 0;
    size_t targetStart = 0;
    size_t targetEnd = 0;
    bool byPhrase = false; // a phrase chose this form, not the character alone
    friend bool operator==(const ConvertedSpan&, const ConvertedSpan&) = default;
};

struct ConvertedText {
    std::string text;
    std::vector<ConvertedSpan> spans;
};

// utf8 converted; none only when the phrase library failed (its data missing or unsound, or a
// call that threw), never for Char. Any bytes are accepted; the library is handed only valid
// UTF-8 without zero bytes, cut at character boundaries. Safe to call from any thread.
std::optional<std::string> convertTraditional(std::string_view utf8, ConversionVariant variant);

// The same, with the spans that changed or that a phrase decided.
std::optional<ConvertedText> convertTraditionalWithSpans(std::string_view utf8,
                                                         ConversionVariant variant);

// Loads the library's data the choice needs, once for the process (some 20 ms and 10 MB), so that
// a run can do it before its workers start; false when it cannot be had. Never needed for Char.
bool prepareConversion(ConversionVariant variant);

// Why the library failed for the choice (its own words, English); empty when it did not.
std::string conversionProblem(ConversionVariant variant);

// For tests: from now on the library's configuration files are read from folder (empty: the
// library's own folder), and whatever was loaded before is let go.
void useConversionData(const std::string& folder);

} // namespace quarnel
