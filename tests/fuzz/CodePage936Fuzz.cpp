// Code page 936 at the window's boundary, against iconv's "CP936" used plainly: bytes to Qt's
// strings (strict, lossy, in pieces, for paths) and Qt's strings, any UTF-16 units at all, back
// to bytes. Input: a control byte (where to cut the bytes in two), then the bytes; the same
// bytes read as UTF-16 units for the other direction.
#include "CodePage936.h"
#include "FuzzSupport.h"
#include "Utf8.h"

#include <QString>
#include <cstring>
#include <string>

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The place where the character that holds byte `near` starts, counting from the front.
size_t characterStartNear(std::string_view bytes, size_t near) {
    size_t at = 0;
    while (at < bytes.size() && at + gbkCharacterLength(bytes, at) <= near) {
        at += gbkCharacterLength(bytes, at);
    }
    return at;
}

// Whether Text counts some character of bytes apart from code page 936: 0x80, one character
// there, before a byte from 0x80 up, which Text takes along as its second byte.
bool countedApart(std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += gbkCharacterLength(bytes, at)) {
        if (bytes[at] == '\x80' && at + 1 < bytes.size() &&
            static_cast<unsigned char>(bytes[at + 1]) >= 0x80) {
            return true;
        }
    }
    return false;
}

void checkDecoding(std::string_view bytes, uint8_t control) {
    const std::optional<std::string> utf8 = iconvWhole("UTF-8", "CP936", bytes);
    const std::optional<QString> decoded = decodeCp936(bytes);
    FUZZ_CHECK(decoded.has_value() == utf8.has_value());
    const QString lossy = decodeCp936Lossy(bytes);
    if (decoded) {
        FUZZ_CHECK(*decoded == fromUtf8(*utf8));
        if (!countedApart(bytes)) {
            FUZZ_CHECK(lossy == *decoded);
        }
        // Back to the same bytes, up to the first zero where a string is cut.
        const std::optional<Text> encoded = encodeCp936(*decoded);
        FUZZ_CHECK(encoded.has_value());
        FUZZ_CHECK(encoded->view() == beforeZero(bytes));
    }
    // Cut where a character starts, the pieces read as the whole does.
    const size_t cut = characterStartNear(bytes, bytes.size() * control / 255);
    std::string joined;
    appendCp936ToUtf8Lossy(joined, bytes.substr(0, cut));
    appendCp936ToUtf8Lossy(joined, bytes.substr(cut));
    FUZZ_CHECK(fromUtf8(joined) == lossy);
    FUZZ_CHECK(iconvUtf8(joined));

    const QString path = decodePathForDisplay(bytes);
    if (iconvUtf8(bytes)) {
        FUZZ_CHECK(path == fromUtf8(bytes));
    } else if (decoded) {
        FUZZ_CHECK(path == *decoded);
    }
}

void checkEncoding(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2); // the bytes need not be aligned
    // Taken as they are: no byte-order mark looked for, no unit replaced.
    const QString s(reinterpret_cast<const QChar*>(units.data()),
                    static_cast<qsizetype>(units.size()));
    const std::optional<Text> encoded = encodeCp936(s);
    // Up to the first U+0000, all or nothing; a lone surrogate is no character.
    const QString cut = s.left(s.indexOf(QChar(u'\0')) < 0 ? s.size() : s.indexOf(QChar(u'\0')));
    const std::optional<std::string> expected = iconvWhole(
        "CP936", "UTF-16LE",
        std::string_view(reinterpret_cast<const char*>(cut.utf16()), size_t(cut.size()) * 2));
    FUZZ_CHECK(encoded.has_value() == expected.has_value());
    if (encoded) {
        FUZZ_CHECK(encoded->view() == *expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t control = input.byte();
    const std::string_view bytes = input.rest();
    checkDecoding(bytes, control);
    checkEncoding(bytes);
    return 0;
}
