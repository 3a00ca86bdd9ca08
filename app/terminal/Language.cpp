/*
 * Chooses the language of the command's messages from the locale variables.
 */
#include "Language.h"

#include <cstdlib>

namespace quarnel {

Language languageOf(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        // The first value set ends the search: LC_ALL=C with LANG=en_US.UTF-8 gives Chinese, while
        // an empty LC_ALL leaves the choice to the next.
        if (value != nullptr && *value != '\0') {
            return std::string_view(value).starts_with("en") ? Language::English
                                                             : Language::Chinese;
        }
    }
    return Language::Chinese;
}

Language userLanguage() {
    return languageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

} // namespace quarnel
