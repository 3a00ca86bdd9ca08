/*
 * Exposes decoding, encoding and searching as commands on raw bytes, with the exit status telling
 * an empty result from a written one.
 */
#include "Commands.h"
#include "Recoding.h"
#include "Text.h"

#include <cstdio>
#include <unistd.h>

namespace quarnel {

int runDecode(int, char**) {
    Text text = decodeUtf8(Bytes(readStream(STDIN_FILENO)));
    // An empty result, whatever its cause, writes nothing and is told only by the status.
    if (text.empty()) {
        return absentStatus;
    }
    writeOut(text.view());
    return 0;
}

int runEncode(int, char**) {
    Bytes bytes = encodeUtf8(Text(readStream(STDIN_FILENO)));
    if (bytes.empty()) {
        return absentStatus;
    }
    writeOut(bytes.view());
    return 0;
}

int runFind(int argc, char** argv) {
    std::string haystack;
    std::string needle;
    // The count is tested first, so missing arguments are not read; an unreadable file ends in the
    // usage message too.
    if (argc != 2 || !readWholeFile(argv[0], haystack) || !readWholeFile(argv[1], needle)) {
        std::fputs("usage: quarnel-bench find HAYSTACK_FILE NEEDLE_FILE\n", stderr);
        return usageStatus;
    }
    std::printf("%d\n", findText(Text(std::move(haystack)), Text(std::move(needle))));
    return 0;
}

} // namespace quarnel
