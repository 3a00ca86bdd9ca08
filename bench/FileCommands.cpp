#include "Commands.h"
#include "FileList.h"
#include "FileServices.h"
#include "FolderWalk.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int runWalk(int argc, char** argv) {
    bool nulSeparated = argc == 2 && std::strcmp(argv[0], "-0") == 0;
    if (argc != (nulSeparated ? 2 : 1)) {
        std::fputs("usage: quarnel-bench walk [-0] DIR\n", stderr);
        return usageStatus;
    }
    createFileList();
    collectTree(Text(argv[argc - 1]));
    std::string out;
    for (int32_t i = 1; i <= fileListSize(); ++i) {
        out.append(fileListPath(i).view());
        out.push_back(nulSeparated ? '\0' : '\n');
    }
    writeOut(out);
    releaseFileList();
    return 0;
}

int runWrite(int argc, char** argv) {
    if (argc != 1) {
        std::fputs("usage: quarnel-bench write PATH\n", stderr);
        return usageStatus;
    }
    bool written = writeFileBytes(Text(argv[0]), Bytes(readStream(STDIN_FILENO)));
    std::puts(written ? "true" : "false");
    return 0;
}
