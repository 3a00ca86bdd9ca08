/*
 * Input is read from the front as views into the fuzzer's buffer, not copies. Recoding goes
 * through iconvWhole, where refused input gives nullopt but a missing converter aborts, so neither
 * passes for the other.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <iconv.h>

namespace quarnel::fuzz {

uint8_t FuzzInput::byte() {
    if (rest_.empty()) {
        return 0;
    }
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
}

std::string_view FuzzInput::take(size_t n) {
    // substr clamps n: 10 asked of 3 left gives 3, so the removal goes by part.size().
    const std::string_view part = rest_.substr(0, n);
    rest_.remove_prefix(part.size());
    return part;
}

std::optional<std::string> iconvWhole(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "iconv cannot open %s from %s\n", to, from);
        std::abort();
    }
    // Four bytes out for each byte in is room for any of the encodings used here.
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // An invalid or cut-off sequence gives -1, and the prefix already recoded is dropped.
    if (rc == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

bool iconvUtf8(std::string_view bytes) {
    return iconvWhole("UTF-32LE", "UTF-8", bytes).has_value();
}

size_t gbkCharacterLength(std::string_view bytes, size_t at) {
    // at must lie inside bytes; a last byte of 0x81 counts 1, so walks end exactly at size().
    return static_cast<unsigned char>(bytes[at]) >= 0x80 && at + 1 < bytes.size() ? 2 : 1;
}

std::string_view beforeZero(std::string_view bytes) {
    // Without a zero byte, find gives npos and substr keeps everything.
    return bytes.substr(0, bytes.find('\0'));
}

void failCheck(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

} // namespace quarnel::fuzz
