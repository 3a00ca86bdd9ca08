#include "CodePage936.h"

#include "IconvConverter.h"
#include "Recoding.h"

#include <QStringEncoder>
#include <cerrno>

namespace quarnel {

namespace {

constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

// Whole-buffer recoding, all or nothing.
const IconvConverter& cp936ToUtf8Converter() {
    static const IconvConverter converter("UTF-8", "CP936");
    return converter;
}

const IconvConverter& utf8ToCp936Converter() {
    static const IconvConverter converter("CP936", "UTF-8");
    return converter;
}

// The window crosses this boundary for every file a run reads a control for, so each direction
// keeps its converter for the life of the program, reset before each use.
std::optional<std::string> recodeStrict(const IconvConverter& converter, std::string_view in) {
    if (in.empty()) {
        return std::string();
    }
    converter.reset();
    Conversion out = convertBytes(converter, in);
    if (!out.completed) {
        return std::nullopt;
    }
    return std::string(out.bytes.view());
}

} // namespace

std::optional<QString> decodeCp936(std::string_view bytes) {
    std::optional<std::string> utf8 = recodeStrict(cp936ToUtf8Converter(), bytes);
    if (!utf8) {
        return std::nullopt;
    }
    return QString::fromStdString(*utf8);
}

QString decodeCp936Lossy(std::string_view bytes) {
    return QString::fromStdString(cp936ToUtf8Lossy(bytes));
}

std::string cp936ToUtf8Lossy(std::string_view bytes) {
    std::string out;
    IconvConverter converter("UTF-8", "CP936");
    if (!converter.valid()) {
        return out;
    }
    out.resize(bytes.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t produced = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + produced;
        size_t outLeft = out.size() - produced;
        size_t rc = converter.convert(&in, &inLeft, &outPtr, &outLeft);
        produced = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() + inLeft * 3 / 2 + 16);
            continue;
        }
        // A character without a form shows as one replacement. As everywhere in Text, a byte
        // from 0x80 up takes the byte after it along, so the reading stays on characters.
        if (out.size() - produced < replacementUtf8.size()) {
            out.resize(out.size() + replacementUtf8.size() + inLeft * 3 / 2 + 16);
        }
        out.replace(produced, replacementUtf8.size(), replacementUtf8);
        produced += replacementUtf8.size();
        const size_t skipped = static_cast<unsigned char>(*in) >= 0x80 && inLeft >= 2 ? 2 : 1;
        in += skipped;
        inLeft -= skipped;
        converter.reset();
    }
    out.resize(produced);
    return out;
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
        recodeStrict(utf8ToCp936Converter(), std::string_view(utf8.constData(), utf8.size()));
    if (!bytes) {
        return std::nullopt;
    }
    return Text(*bytes);
}

QString decodePathForDisplay(std::string_view bytes) {
    if (isUtf8(bytes)) {
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    if (std::optional<QString> s = decodeCp936(bytes)) {
        return *s;
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace quarnel
