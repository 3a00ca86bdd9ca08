/*
 * Runs the folder walk and the file write from the command line, with paths going to standard
 * output and file content coming from standard input.
 */
#include "AppState.h"
#include "Commands.h"
#include "FileServices.h"
#include "FolderWalk.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace quarnel {

int runWalk(int argc, char** argv) {
    // The option counts only with a folder after it: a lone "-0" is taken as the folder's name.
    bool nulSeparated = argc == 2 && std::strcmp(argv[0], "-0") == 0;
    if (argc != (nulSeparated ? 2 : 1)) {
        std::fputs("usage: quarnel-bench walk [-0] DIR\n", stderr);
        return usageStatus;
    }
    AppState state;
    collectTree(state, Text(argv[argc - 1]));
    // Written a buffer at a time, straight from the list: the harness adds no copy of its own.
    std::string out;
    out.reserve(size_t{1} << 16);
    // List positions start at 1, so the size itself is the last valid index.
    for (int32_t i = 1; i <= fileListSize(state.fileList); ++i) {
        out.append(fileListView(state.fileList, i));
        out.push_back(nulSeparated ? '\0' : '\n');
        if (out.size() >= size_t{1} << 16) {
            writeOut(out);
            out.clear();
        }
    }
    writeOut(out);
    return 0;
}

int runWrite(int argc, char** argv) {
    if (argc != 1) {
        std::fputs("usage: quarnel-bench write PATH\n", stderr);
        return usageStatus;
    }
    bool written = writeFileBytes(Text(argv[0]), Bytes(readStream(STDIN_FILENO)));
    std::puts(written ? "true" : "false");
    // A failed write still exits with 0; the printed word carries the result.
    return 0;
}

} // namespace quarnel
