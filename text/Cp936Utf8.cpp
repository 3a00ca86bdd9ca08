#include "Cp936Utf8.h"

#include "IconvConverter.h"
#include "Recoding.h"

#include <cerrno>
#include <cstring>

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

namespace {

// Where, from a character's start, the first character lies that code page 936 and Text count
// apart: 0x80 (the euro sign, one byte in code page 936) before a byte from 0x80 up, which Text
// takes along as its second byte. bytes.size() when there is none.
size_t nextSplitCharacter(std::string_view bytes, size_t from) {
    const auto byteAt = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (from < bytes.size()) {
        const void* hit = std::memchr(bytes.data() + from, 0x80, bytes.size() - from);
        if (hit == nullptr) {
            break;
        }
        const auto at = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
        // A character starts there when an even run of bytes from 0x80 up lies before it.
        size_t run = at;
        while (run > from && byteAt(run - 1) >= 0x80) {
            --run;
        }
        if ((at - run) % 2 != 0) {
            from = at + 1; // a second byte, so the next character starts after it
        } else if (at + 1 < bytes.size() && byteAt(at + 1) >= 0x80) {
            return at;
        } else {
            from = at + 2;
        }
    }
    return bytes.size();
}

// bytes, in which code page 936 and Text count the same characters, read as appendCp936ToUtf8Lossy
// reads them.
void appendCountedAlike(std::string& out, std::string_view bytes, const IconvConverter& converter) {
    if (bytes.empty()) {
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

} // namespace

void appendCp936ToUtf8Lossy(std::string& out, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    const IconvConverter& converter = cp936ToUtf8Converter();
    if (!converter.valid()) {
        return;
    }
    // Read as it stands, code page 936 would take 0x80 for a character of its own and the byte
    // after it for the start of the next one; then the reading of a piece cut where Text's next
    // character starts would not be that of the whole. Such a pair is one character without a
    // form, as Text counts it.
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t split = nextSplitCharacter(bytes, done);
        appendCountedAlike(out, bytes.substr(done, split - done), converter);
        if (split == bytes.size()) {
            break;
        }
        out.append(replacementUtf8);
        done = split + 2;
    }
}

} // namespace quarnel
