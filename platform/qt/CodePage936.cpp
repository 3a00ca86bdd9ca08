/*
 * Converts between code page 936 bytes and QString in two steps with UTF-8 in the middle: the
 * recoding functions do the code page half and Qt the Unicode half. A strict conversion returns
 * nullopt when a half reports an error, so partial text never reaches the caller.
 */
#include "CodePage936.h"

#include "Recoding.h"

#include <QStringEncoder>

namespace quarnel {

std::optional<QString> decodeCp936(std::string_view bytes) {
    std::optional<std::string> utf8 = cp936ToUtf8(bytes);
    if (!utf8) {
        return std::nullopt;
    }
    return QString::fromStdString(*utf8);
}

QString decodeCp936Lossy(std::string_view bytes) {
    return QString::fromStdString(cp936ToUtf8Lossy(bytes));
}

std::optional<Text> encodeCp936(const QString& s) {
    qsizetype zero = s.indexOf(QChar(u'\0'));
    // Not toUtf8(): it would turn a lone surrogate into a question mark without a word.
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray utf8 = toUtf8.encode(zero < 0 ? QStringView(s) : QStringView(s).left(zero));
    if (toUtf8.hasError()) {
        return std::nullopt;
    }
    std::optional<std::string> bytes =
        utf8ToCp936(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    if (!bytes) {
        return std::nullopt;
    }
    return Text(*bytes);
}

QString decodePathForDisplay(std::string_view bytes) {
    // UTF-8 has to be tried first: many UTF-8 sequences are also valid code page 936 and would
    // show as other characters.
    if (isUtf8(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    if (std::optional<QString> s = decodeCp936(bytes)) {
        return *s;
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace quarnel
