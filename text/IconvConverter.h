#pragma once

#include <cstddef>

namespace quarnel {

// Owns one iconv conversion descriptor. Callers never see iconv's own types.
class IconvConverter {
public:
    // std::bad_alloc when iconv has no memory for the converter.
    IconvConverter(const char* to, const char* from);
    // For a pair every glibc carries. Its module is loaded on first use, and a load that finds
    // no address space fails as an unknown pair would; here that can only be a shortage, so it
    // throws std::bad_alloc rather than give a converter for which every text fails.
    static IconvConverter builtIn(const char* to, const char* from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // False when the descriptor could not be opened; every conversion then fails.
    bool valid() const;
    // One iconv call, with its arguments and result; (size_t)-1 with errno on failure.
    size_t convert(char** in, size_t* inLeft, char** out, size_t* outLeft) const;
    // Back to the initial shift state, for a converter kept between uses.
    void reset() const;

private:
    IconvConverter(const char* to, const char* from, bool mustOpen);

    void* cd_;
};

} // namespace quarnel
