/*
 * Wraps iconv_open, iconv and iconv_close so that a descriptor is closed by the object that opened
 * it. Both public ways of making a converter end in the private constructor, which decides whether
 * a failed open throws or leaves an invalid converter.
 */
#include "IconvConverter.h"

#include <cerrno>
#include <iconv.h>
#include <new>

namespace quarnel {

namespace {
const iconv_t invalidIconv = reinterpret_cast<iconv_t>(-1);
}

IconvConverter::IconvConverter(const char* to, const char* from)
    : IconvConverter(to, from, false) {}

IconvConverter::IconvConverter(const char* to, const char* from, bool mustOpen)
    : cd_(iconv_open(to, from)) {
    // Short of memory, every recoding would look like a failed one.
    if (!valid() && (mustOpen || errno == ENOMEM)) {
        throw std::bad_alloc();
    }
}

IconvConverter IconvConverter::builtIn(const char* to, const char* from) {
    return IconvConverter(to, from, true);
}

IconvConverter::~IconvConverter() {
    if (valid()) {
        iconv_close(cd_);
    }
}

bool IconvConverter::valid() const {
    return cd_ != invalidIconv;
}

size_t IconvConverter::convert(char** in, size_t* inLeft, char** out, size_t* outLeft) const {
    return iconv(cd_, in, inLeft, out, outLeft);
}

void IconvConverter::reset() const {
    // Null buffers make iconv drop whatever state an earlier text left behind.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

} // namespace quarnel
