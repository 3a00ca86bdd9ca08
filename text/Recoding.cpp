/*
 * Recodes whole buffers through iconv, growing the output as needed, and gives the bytes only when
 * the entire input went through. decodeUtf8 and encodeUtf8 each open a converter of their own and
 * pump events before and after the convertBytes call, which pumps none itself. convertBytes does
 * not reset the converter, so a caller that keeps one between texts must do so first.
 */
#include "Recoding.h"

#include "EventPump.h"
#include "IconvConverter.h"

#include <cerrno>
#include <new>

namespace quarnel {

namespace {
constexpr int maxIconvCalls = 12;
}

Conversion convertBytes(const IconvConverter& converter, std::string_view in) {
    bool done = false;
    int calls = 0;
    Bytes result;
    if (converter.valid()) {
        if (in.empty()) {
            done = true;
        } else {
            const size_t n = in.size();
            // For 1000 bytes the output starts at 1000 and grows by 628 a time, so the twelfth and
            // last call has room for 7908.
            const size_t growth = n / 2 + 128;
            ByteBuffer buffer = ByteBuffer::allocate(n);
            if (buffer.data() == nullptr) {
                throw std::bad_alloc(); // not a recoding failure: the caller must not say it is
            }
            char* inPtr = const_cast<char*>(in.data());
            size_t inLeft = n;
            size_t produced = 0;
            while (buffer.data() != nullptr && calls < maxIconvCalls) {
                // Worked out afresh each round, since resize may move the block; inPtr and inLeft
                // carry on where iconv stopped.
                char* outPtr = buffer.data() + produced;
                size_t outLeft = buffer.size() - produced;
                ++calls;
                size_t rc = converter.convert(&inPtr, &inLeft, &outPtr, &outLeft);
                produced = buffer.size() - outLeft;
                if (rc != static_cast<size_t>(-1)) {
                    buffer.resize(produced);
                    result = Bytes(std::move(buffer));
                    done = true;
                    break;
                }
                if (errno != E2BIG) {
                    break;
                }
                if (!buffer.resize(buffer.size() + growth)) {
                    throw std::bad_alloc();
                }
            }
        }
    }
    return {std::move(result), done, calls};
}

Text decodeUtf8(const Bytes& b) {
    const IconvConverter converter = IconvConverter::builtIn("GB2312", "UTF-8");
    pumpEvents();
    Text text = bytesToText(convertBytes(converter, b.view()).bytes);
    pumpEvents();
    return text;
}

Bytes encodeUtf8(const Text& t) {
    const IconvConverter converter = IconvConverter::builtIn("UTF-8", "GB2312");
    pumpEvents();
    Bytes out = convertBytes(converter, t.view()).bytes;
    pumpEvents();
    return out;
}

} // namespace quarnel
