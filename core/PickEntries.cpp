/*
 * Turns the text of a list box into entries and entries back into such text. Both directions ask
 * separatorAt what parts two entries, so joinEntries puts quotes around an entry that pickEntries
 * would otherwise cut apart.
 */
#include "PickEntries.h"

namespace quarnel {

namespace {

// The separator's length at text[at], 0 for none.
size_t separatorAt(std::string_view text, size_t at) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';') {
        return 1;
    }
    // The full-width comma, semicolon and space and the ideographic comma, as a Chinese input
    // method types them.
    for (std::string_view wide : {"\xEF\xBC\x8C", "\xEF\xBC\x9B", "\xE3\x80\x80", "\xE3\x80\x81"}) {
        // Each of these takes three bytes in UTF-8; returning the full length lets the caller step
        // over the whole character.
        if (text.substr(at).starts_with(wide)) {
            return wide.size();
        }
    }
    return 0;
}

bool needsQuotes(std::string_view entry) {
    for (size_t at = 0; at < entry.size(); ++at) {
        if (separatorAt(entry, at) > 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> pickEntries(std::string_view text) {
    std::vector<std::string> entries;
    std::string entry;
    bool quoted = false;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '"') {
            // A quote is dropped and does not end the entry: a"b c"d gives the one entry ab cd. An
            // unclosed quote runs to the end of the text.
            quoted = !quoted;
            ++at;
            continue;
        }
        const size_t separator = quoted ? 0 : separatorAt(text, at);
        if (separator > 0) {
            if (!entry.empty()) {
                entries.push_back(std::move(entry));
                // A moved-from string has no specified content, so it is cleared before the next
                // entry.
                entry.clear();
            }
            at += separator;
            continue;
        }
        entry.push_back(text[at]);
        ++at;
    }
    if (!entry.empty()) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string joinEntries(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        text += text.empty() ? "" : " ";
        text += needsQuotes(entry) ? "\"" + entry + "\"" : entry;
    }
    return text;
}

} // namespace quarnel
