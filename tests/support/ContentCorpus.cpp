#include "ContentCorpus.h"

#include "Cp936Utf8.h"

#include <iterator>
#include <random>

namespace quarnel {

namespace {

// Pieces inside GB 2312 first, so that part of the corpus decodes the designed way.
const char* const insideGb2312[] = {
    "a",
    "b",
    "needle",
    " ",
    "\r\n",
    "<p>",
    "</p>",
    "\xE4\xB8\xAD", // 中
    "\xE6\x96\x87", // 文
    "\xE5\x9B\xBD", // 国
    "\xE5\xB9\xB2", // 干
    "\xE5\x90\x8E", // 后
    "\xE4\xBD\x99", // 余
    "\xE2\x80\x9C",
    "\xE2\x80\x9D", // “ ”
    "\xEF\xBC\x8C", // ，
    "\xC3\xA9",     // é
    "\xE3\x83\xBB", // ・ U+30FB
    "\xE2\x80\x95", // ― U+2015
};

const char* const beyondGb2312[] = {
    "\xC2\xA9",         // ©
    "\xE2\x80\x94",     // —
    "\xC2\xB7",         // ·
    "\xF0\x9F\x98\x80", // an emoji
    "\xED\x95\x9C",     // 한
    "\xE5\x9C\x8B",     // 國
    "\xE4\xBD\xAA",     // 佪, GBK only
};

std::string text(std::mt19937& random, bool onlyGb2312) {
    std::string s;
    const size_t length = 1 + random() % 40;
    for (size_t k = 0; k < length; ++k) {
        if (!onlyGb2312 && random() % 8 == 0) {
            s += beyondGb2312[random() % std::size(beyondGb2312)];
        } else {
            s += insideGb2312[random() % std::size(insideGb2312)];
        }
    }
    return s;
}

} // namespace

std::vector<CorpusFile> contentCorpus(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::vector<CorpusFile> files;
    for (int k = 0; k < count; ++k) {
        std::string bytes;
        switch (random() % 10) {
        case 0: // GBK, as old sites have it
            bytes = utf8ToCp936(text(random, true)).value_or("");
            break;
        case 1: // a byte-order mark
            bytes = "\xEF\xBB\xBF" + text(random, random() % 2 == 0);
            break;
        case 2: // a zero byte inside
            bytes = text(random, random() % 2 == 0) + std::string(1, '\0') + text(random, true);
            break;
        case 3: // a © footer
            bytes = text(random, true) + "\r\n<footer>\xC2\xA9 2024 \xE2\x80\x94 " +
                    text(random, true) + "</footer>\r\n";
            break;
        case 4: // bytes that are no text of any kind
            for (size_t n = 1 + random() % 30; n > 0; --n) {
                bytes.push_back(static_cast<char>(0x80 + random() % 0x80));
            }
            break;
        default:
            bytes = text(random, random() % 3 != 0);
        }
        files.push_back({"f" + std::to_string(k) + ".txt", std::move(bytes)});
    }
    return files;
}

const std::vector<std::string>& corpusNeedlePieces() {
    static const std::vector<std::string> pieces = [] {
        std::vector<std::string> all;
        for (const char* piece : insideGb2312) {
            const std::string_view p = piece;
            if (p != "\xE3\x83\xBB" && p != "\xE2\x80\x95") {
                all.emplace_back(p);
            }
        }
        all.emplace_back("\xE5\x9C\x8B"); // 國: GBK has it, GB 2312 does not
        return all;
    }();
    return pieces;
}

} // namespace quarnel
