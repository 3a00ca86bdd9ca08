#pragma once

#include <iconv.h>

namespace quarnel {

inline const iconv_t invalidIconv = reinterpret_cast<iconv_t>(-1);

// Owns one iconv conversion descriptor; invalidIconv when it could not be opened.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvConverter() {
        if (cd_ != invalidIconv) {
            iconv_close(cd_);
        }
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    iconv_t get() const { return cd_; }
    bool valid() const { return cd_ != invalidIconv; }

private:
    iconv_t cd_;
};

} // namespace quarnel
