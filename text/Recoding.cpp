#include "Recoding.h"

#include "EventPump.h"
#include "IconvConverter.h"

#include <cerrno>

namespace quarnel {

namespace {
constexpr int maxIconvCalls = 12;
}

Bytes convertBytes(iconv_t converter, std::string_view in, bool* completed, int* iconvCalls) {
    bool done = false;
    int calls = 0;
    Bytes result;
    if (converter != invalidIconv) {
        if (in.empty()) {
            done = true;
        } else {
            const size_t n = in.size();
            const size_t growth = n / 2 + 128;
            ByteBuffer buffer = ByteBuffer::allocate(n);
            char* inPtr = const_cast<char*>(in.data());
            size_t inLeft = n;
            size_t produced = 0;
            while (buffer.data() != nullptr && calls < maxIconvCalls) {
                char* outPtr = buffer.data() + produced;
                size_t outLeft = buffer.size() - produced;
                ++calls;
                size_t rc = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
                produced = buffer.size() - outLeft;
                if (rc != static_cast<size_t>(-1)) {
                    buffer.resize(produced);
                    result = Bytes(std::move(buffer));
                    done = true;
                    break;
                }
                if (errno != E2BIG || !buffer.resize(buffer.size() + growth)) {
                    break;
                }
            }
        }
    }
    if (completed != nullptr) {
        *completed = done;
    }
    if (iconvCalls != nullptr) {
        *iconvCalls = calls;
    }
    return result;
}

Text decodeUtf8(const Bytes& b) {
    IconvConverter converter("GB2312", "UTF-8");
    pumpEvents();
    bool completed = false;
    Text text = bytesToText(convertBytes(converter.get(), b.view(), &completed));
    pumpEvents();
    return text;
}

Bytes encodeUtf8(const Text& t) {
    IconvConverter converter("UTF-8", "GB2312");
    pumpEvents();
    bool completed = false;
    Bytes out = convertBytes(converter.get(), t.view(), &completed);
    pumpEvents();
    return out;
}

bool isUtf8(std::string_view bytes) {
    IconvConverter converter("UTF-32LE", "UTF-8");
    if (converter.get() == invalidIconv) {
        return false;
    }
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char chunk[4096];
    // Every well-formed character has a UTF-32 form, so only ill-formed input stops it.
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) &&
            errno != E2BIG) {
            return false;
        }
    }
    return true;
}

} // namespace quarnel
