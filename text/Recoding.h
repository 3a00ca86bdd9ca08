#pragma once

#include "IconvConverter.h"
#include "Text.h"

namespace quarnel {

// UTF-8 to strict GB 2312 text; absent when b is empty or any character cannot be recoded.
// Lets window events through twice.
Text decodeUtf8(const Bytes& b);

// Strict GB 2312 text to UTF-8 without a byte-order mark; absent when t is empty or any
// character cannot be recoded. Lets window events through twice.
Bytes encodeUtf8(const Text& t);

// What one whole-buffer recoding gave: the bytes (absent unless it completed), whether it
// completed, and how many iconv calls it took (at most 12).
struct Conversion {
    Bytes bytes;
    bool completed = false;
    int iconvCalls = 0;
};

// One whole-buffer recoding through converter, all or nothing; std::bad_alloc when its output
// cannot be had, which is no recoding failure. Takes a view so that callers
// need not copy their input first.
Conversion convertBytes(const IconvConverter& converter, std::string_view in);

// Whether bytes are well-formed UTF-8 throughout; tells a file that is not UTF-8 from one whose
// characters have no GB 2312 form, which decodeUtf8 cannot tell apart.
bool isUtf8(std::string_view bytes);

} // namespace quarnel
