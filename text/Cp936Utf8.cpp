#include "Cp936Utf8.h"

#include "IconvConverter.h"
#include "Recoding.h"

#include <cerrno>

namespace quarnel {

namespace {

constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

// The window crosses this boundary for every file a run reads a control for, so each direction
// keeps its converter, reset before each use. One for each thread: a preview decodes its file
// beside the window, and a converter shared between two threads would mix their texts in its
// buffers. Nothing inside lets events through, so no other use on the same thread comes between.
const IconvConverter& cp936ToUtf8Converter() {
    static thread_local const IconvConverter converter = IconvConverter::builtIn("UTF-8", "CP936");
    return converter;
}

const IconvConverter& utf8ToCp936Converter() {
    static thread_local const IconvConverter converter = IconvConverter::builtIn("CP936", "UTF-8");
    return converter;
}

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

std::optional<std::string> cp936ToUtf8(std::string_view bytes) {
    return recodeStrict(cp936ToUtf8Converter(), bytes);
}

std::optional<std::string> utf8ToCp936(std::string_view utf8) {
    return recodeStrict(utf8ToCp936Converter(), utf8);
}

std::string cp936ToUtf8Lossy(std::string_view bytes) {
    std::string out;
    appendCp936ToUtf8Lossy(out, bytes);
    return out;
}

void appendCp936ToUtf8Lossy(std::string& out, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    const IconvConverter& converter = cp936ToUtf8Converter();
    if (!converter.valid()) {
        return;
    }
    converter.reset();
    size_t produced = out.size();
    out.resize(produced + bytes.size() * 3 / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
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
}

} // namespace quarnel
