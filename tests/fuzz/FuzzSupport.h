#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What every fuzz target shares: the input taken apart, the references that the code under test
// is held against, and the check that turns a disagreement into a crash the fuzzer keeps.

namespace quarnel::fuzz {

// The fuzzer's bytes read from the front: a control byte, a part of a given length, the rest.
// Past the end, bytes read as zero and parts as empty, so every input means something.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    uint8_t byte();
    // Up to n bytes.
    std::string_view take(size_t n);
    // A part whose length is the next byte.
    std::string_view part() { return take(byte()); }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

// in recoded by glibc's iconv in one call over the whole input: absent unless all of it was
// recoded. The plain use of iconv that the recodings of the program are held against.
std::optional<std::string> iconvWhole(const char* to, const char* from, std::string_view in);

// Whether bytes are well-formed UTF-8 as iconv decides it.
bool iconvUtf8(std::string_view bytes);

// The length of the GBK character at bytes[at] as Text counts it: a byte from 0x80 up takes the
// byte after it along when there is one.
size_t gbkCharacterLength(std::string_view bytes, size_t at);

// The bytes before the first zero byte.
std::string_view beforeZero(std::string_view bytes);

// Prints what disagreed and aborts, which the fuzzer keeps as a crash.
[[noreturn]] void failCheck(const char* condition, const char* file, int line);

} // namespace quarnel::fuzz

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0)                                                            \
                 : ::quarnel::fuzz::failCheck(#condition, __FILE__, __LINE__))
