#pragma once

#include <string_view>

namespace quarnel {

// The language the command speaks on standard error: Chinese, as the window does, or English
// for a user whose locale asks for it.
enum class Language {
    Chinese,
    English,
};

// From the locale's variables in their order of precedence (LC_ALL, LC_MESSAGES, LANG): the
// first one set decides, English when it starts with "en", else Chinese.
Language userLanguage();

// The same, from the three values (null or empty: not set).
Language languageOf(const char* lcAll, const char* lcMessages, const char* lang);

// One message in both languages.
struct Words {
    std::string_view chinese;
    std::string_view english;
    std::string_view in(Language language) const {
        return language == Language::English ? english : chinese;
    }
};

} // namespace quarnel
