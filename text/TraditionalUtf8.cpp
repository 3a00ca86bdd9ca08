#include "TraditionalUtf8.h"

#include "ByteBuffer.h"

#include "IconvConverter.h"
#include "TraditionalTable.h"
#include "Utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace quarnel {

namespace {

// Every source and every replacement of the table is a double-byte GBK code, and every such
// code is a character of the Basic Multilingual Plane, so one entry per BMP character covers
// the whole table.
using UnicodeTable = std::array<char16_t, 0x10000>;

// The one character a two-byte code stands for through converter; none when it has none.
std::optional<char32_t> decodeCode(const IconvConverter& converter, uint16_t code) {
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char32_t out[2] = {};
    char* inPtr = in;
    size_t inLeft = sizeof in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    converter.reset();
    if (converter.convert(&inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        outLeft != sizeof out - sizeof(char32_t)) {
        return std::nullopt;
    }
    return out[0];
}

// The two-byte code c has in converter's encoding; none when it has none or another length.
std::optional<uint16_t> encodeChar(const IconvConverter& converter, char32_t c) {
    char32_t in[1] = {c};
    unsigned char out[4] = {};
    char* inPtr = reinterpret_cast<char*>(in);
    size_t inLeft = sizeof in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    converter.reset();
    if (converter.convert(&inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        outLeft != sizeof out - 2) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(out[0] << 8 | out[1]);
}

std::unique_ptr<UnicodeTable> buildTable() {
    auto table = std::make_unique<UnicodeTable>();
    for (size_t c = 0; c < table->size(); ++c) {
        (*table)[c] = static_cast<char16_t>(c);
    }
    const IconvConverter fromGb2312 = IconvConverter::builtIn("UTF-32LE", "GB2312");
    const IconvConverter fromCp936 = IconvConverter::builtIn("UTF-32LE", "CP936");
    const IconvConverter toGb2312 = IconvConverter::builtIn("GB2312", "UTF-32LE");
    // GB 2312 and code page 936 read the same codes alike except two, 0xA1A4 and 0xA1AA; the
    // GB 2312 reading comes first so that the strict round trip keeps its meaning.
    auto read = [&](uint16_t code) {
        std::optional<char32_t> c = decodeCode(fromGb2312, code);
        return c ? c : decodeCode(fromCp936, code);
    };
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const int at = traditionalTableOffset(static_cast<unsigned char>(lead),
                                                  static_cast<unsigned char>(trail));
            if (at < 0) {
                continue;
            }
            const auto source = static_cast<uint16_t>(lead << 8 | trail);
            const auto entry =
                static_cast<uint16_t>(traditionalTable[at] << 8 | traditionalTable[at + 1]);
            if (entry == source) {
                continue;
            }
            const std::optional<char32_t> target = read(entry);
            if (!target || *target > 0xFFFF) {
                continue;
            }
            // The characters whose GBK form is source: its GB 2312 reading, and its code page
            // 936 reading unless that character has a GB 2312 code of its own.
            for (std::optional<char32_t> c :
                 {decodeCode(fromGb2312, source), decodeCode(fromCp936, source)}) {
                if (!c || *c > 0xFFFF) {
                    continue;
                }
                std::optional<uint16_t> own = encodeChar(toGb2312, *c);
                if (own && *own != source) {
                    continue;
                }
                (*table)[*c] = static_cast<char16_t>(*target);
            }
        }
    }
    return table;
}

const UnicodeTable& unicodeTable() {
    // A build cut short by a shortage throws, and is tried again at the next use, not kept.
    static const std::unique_ptr<UnicodeTable> table = buildTable();
    return *table;
}

} // namespace

char32_t toTraditionalChar(char32_t c) {
    return c <= 0xFFFF ? unicodeTable()[c] : c;
}

std::string toTraditionalUtf8(std::string_view utf8, size_t& changed) {
    changed = 0;
    const UnicodeTable& table = unicodeTable();
    std::string out;
    out.reserve(utf8.size());
    preferLargePages(out.data(), out.capacity());
    size_t at = 0;
    while (at < utf8.size()) {
        // ASCII maps to itself; copy each run of it at once.
        size_t run = at;
        while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) {
            ++run;
        }
        out.append(utf8.substr(at, run - at));
        at = run;
        if (at == utf8.size()) {
            break;
        }
        const Utf8Char ch = utf8CharAt(utf8, at);
        const bool wellFormed = ch.next - at > 1;
        if (wellFormed && ch.c <= 0xFFFF && table[ch.c] != ch.c) {
            appendUtf8(out, table[ch.c]);
            ++changed;
        } else {
            out.append(utf8.substr(at, ch.next - at));
        }
        at = ch.next;
    }
    return out;
}

std::string toTraditionalUtf8(std::string_view utf8) {
    size_t changed = 0;
    return toTraditionalUtf8(utf8, changed);
}

} // namespace quarnel
