/*
 * Tells whether bytes that already read as code page 936 are really Chinese text in that encoding.
 * The tests run from cheap to costly: a count of control bytes, one walk over the characters, the
 * charset the text declares, and last the statistical detector. The walk's tallies serve both the
 * seven-in-ten and the nine-in-ten test. A declared name settles the answer, so the detector runs
 * only for text that declares none. The one state kept between calls is a table of codes, built on
 * first use and only read afterwards.
 */
#include "GbkText.h"

#include "TraditionalTable.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <bitset>
#include <memory>
#include <string>

namespace quarnel {

namespace {

constexpr size_t declarationRoom = 4096;           // where a page declares its charset
constexpr size_t detectorRoom = size_t{256} << 10; // enough for the detector to be sure

// The codes the conversion writes, Traditional forms that Chinese text in GBK is full of.
const std::bitset<65536>& traditionalTargets() {
    // Built by the first call; the language makes other threads that arrive meanwhile wait for it,
    // so no lock is needed.
    static const std::bitset<65536> targets = [] {
        std::bitset<65536> set;
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const int at = traditionalTableOffset(static_cast<unsigned char>(lead),
                                                      static_cast<unsigned char>(trail));
                if (at < 0) {
                    continue;
                }
                const unsigned code = traditionalTable[static_cast<size_t>(at)] << 8 |
                                      traditionalTable[static_cast<size_t>(at) + 1];
                // A code that maps to itself says nothing about the conversion: a cell for 81 40
                // that holds 81 40 is left out, while one that holds another code marks that other
                // code.
                if (code != static_cast<unsigned>(lead << 8 | trail)) {
                    set.set(code);
                }
            }
        }
        return set;
    }();
    return targets;
}

bool isControl(unsigned char b) {
    // Tab, line feed, form feed and carriage return fall in the gaps between the ranges. Bytes
    // from 0x80 up are not counted, as they may be halves of characters.
    return (b >= 0x01 && b <= 0x08) || b == 0x0B ||
           (b >= 0x0E && b <= 0x1F && b != 0x1A && b != 0x1B) || b == 0x7F;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool isNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
           c == ':';
}

// The name after key in head (lower case), as key=name, key="name" or key 'name'; only where
// the tag it stands in begins with opener.
std::string declaredAfter(const std::string& head, std::string_view key, std::string_view opener) {
    for (size_t at = head.find(key); at != std::string::npos; at = head.find(key, at + 1)) {
        // The key stands inside a tag when the nearest '<' before it has no '>' after it. Without
        // this test the word "charset" in running text would count as a declaration.
        const size_t tag = head.rfind('<', at);
        const size_t close = head.rfind('>', at);
        if (!opener.empty() &&
            (tag == std::string::npos || (close != std::string::npos && close > tag) ||
             head.compare(tag, opener.size(), opener) != 0)) {
            continue;
        }
        // For <meta charset=gbk> the key is at 6, so k starts at 13, steps over '=' to 14, and end
        // stops at the '>' at 17, which leaves "gbk".
        size_t k = at + key.size();
        while (k < head.size() && (head[k] == ' ' || head[k] == '=' || head[k] == '"' ||
                                   head[k] == '\'' || head[k] == '\t')) {
            ++k;
        }
        size_t end = k;
        while (end < head.size() && isNameByte(head[end])) {
            ++end;
        }
        // A key with no name after it is passed over, and the search goes on to the next place.
        if (end > k) {
            return head.substr(k, end - k);
        }
    }
    return {};
}

// The charset a page, an XML file or a style sheet declares near its start, lower case; empty
// when it declares none.
std::string declaredCharset(std::string_view bytes) {
    std::string head(bytes.substr(0, std::min(bytes.size(), declarationRoom)));
    // Lower-cases ASCII letters alone, so the keys, the openers and isGbkName can compare exactly.
    std::transform(head.begin(), head.end(), head.begin(), lower);
    std::string name = declaredAfter(head, "charset", "<meta");
    if (name.empty()) {
        name = declaredAfter(head, "encoding", "<?xml");
    }
    if (name.empty()) {
        name = declaredAfter(head, "@charset", "");
    }
    return name;
}

bool isGbkName(std::string_view name) {
    for (std::string_view gbk : {"gb2312", "gbk", "gb18030", "cp936", "x-gbk", "euc-cn", "x-euc-cn",
                                 "csgb2312", "windows-936", "ms936", "gb_2312-80", "chinese"}) {
        if (name == gbk) {
            return true;
        }
    }
    return false;
}

bool detectorSaysGb(std::string_view bytes) {
    // The deleter frees the detector on each way out. The charset name read below belongs to the
    // detector, so it is compared before the function returns.
    const std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (detector == nullptr) {
        return false;
    }
    const std::string_view fed = bytes.substr(0, std::min(bytes.size(), detectorRoom));
    if (uchardet_handle_data(detector.get(), fed.data(), fed.size()) != 0) {
        return false;
    }
    // The detector settles its answer only once told that the data has ended, so this comes before
    // the name is asked for.
    uchardet_data_end(detector.get());
    const std::string_view charset = uchardet_get_charset(detector.get());
    return charset == "GB18030" || charset == "GB2312" || charset == "HZ-GB-2312";
}

struct Characters {
    size_t doubleByte = 0;
    size_t common = 0;    // GB 2312's common characters and its punctuation
    size_t plausible = 0; // those and the conversion's Traditional forms
    bool notFrequentBig5 = false;
};

Characters charactersOf(std::string_view bytes) {
    Characters c;
    const std::bitset<65536>& targets = traditionalTargets();
    for (size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // A high byte at the very end has no partner and counts as a single byte, which also keeps
        // the read of at + 1 inside the view.
        if (lead <= 0x80 || lead == 0xFF || at + 1 == bytes.size()) {
            ++at; // one byte, 0x80 (the euro sign) included
            continue;
        }
        const auto trail = static_cast<unsigned char>(bytes[at + 1]);
        const unsigned code = lead << 8 | trail;
        ++c.doubleByte;
        // D6 D0 is common, with its lead in B0-D7 and its trail at least A1; D6 40 is not, because
        // its trail is too low.
        const bool common =
            trail >= 0xA1 && ((lead >= 0xB0 && lead <= 0xD7) || lead == 0xA1 || lead == 0xA3);
        c.common += common;
        c.plausible += common || targets.test(code);
        // Once set it stays set: a single code outside A440-C67E, such as D6D0, is enough.
        c.notFrequentBig5 = c.notFrequentBig5 || code < 0xA440 || code > 0xC67E;
        at += 2;
    }
    return c;
}

} // namespace

bool judgedGbk(std::string_view bytes) {
    const auto controls = static_cast<size_t>(std::count_if(bytes.begin(), bytes.end(), [](char b) {
        return isControl(static_cast<unsigned char>(b));
    }));
    // Multiplied rather than divided, so nothing is rounded away: in 500 bytes 5 controls pass and
    // 6 do not. Empty input passes here and is refused below for having no double-byte character.
    if (controls * 100 > bytes.size()) {
        return false;
    }
    const Characters c = charactersOf(bytes);
    if (c.doubleByte == 0) {
        return false; // nothing Chinese to judge by, nor to convert
    }
    const bool readsAsChinese = c.plausible * 10 >= c.doubleByte * 7;
    if (const std::string declared = declaredCharset(bytes); !declared.empty()) {
        return isGbkName(declared) && readsAsChinese;
    }
    if (readsAsChinese && detectorSaysGb(bytes)) {
        return true;
    }
    // Traditional forms do not count here, so this test is stricter in kind as well as in share: 9
    // of 10 pass, 8 of 10 do not.
    return c.common * 10 >= c.doubleByte * 9 && c.notFrequentBig5;
}

} // namespace quarnel
