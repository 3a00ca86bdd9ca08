// The baseline for the conversion benchmark: what a plain script would do to the same files,
// in place and without any of the conversion's care: read, recode through GB 2312 and back,
// truncate, write, no sync.
#include "Commands.h"
#include "IconvConverter.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

// nftw() hands its callback no user data, so the suffixes and the count live here. runRewrite()
// fills the suffixes before the walk and reads the count after it.
std::vector<std::string> suffixes;
long rewritten = 0;

bool recode(const char* to, const char* from, const std::string& in, std::string& out) {
    IconvConverter converter(to, from);
    // Room for the growing direction: a hanzi takes two bytes in GB 2312 and three in UTF-8, so
    // 100 bytes become 150 and the buffer holds 166.
    out.resize(in.size() * 3 / 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    if (converter.convert(&inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        return false;
    }
    out.resize(out.size() - outLeft);
    return true;
}

// Returns 0 even for skipped files, because any other value would end the whole walk.
int visit(const char* path, const struct stat*, int type, struct FTW*) {
    if (type != FTW_F) {
        return 0;
    }
    std::string_view name = path;
    bool picked = false;
    for (const std::string& suffix : suffixes) {
        // The comparison is case-sensitive: ".txt" does not pick "A.TXT".
        picked = picked || name.ends_with(suffix);
    }
    std::string content;
    if (!picked || !readWholeFile(path, content)) {
        return 0;
    }
    std::string gb2312;
    std::string utf8;
    // Both directions finish in memory before the file is truncated, so text that cannot be
    // recoded leaves it as it was.
    if (!recode("GB2312", "UTF-8", content, gb2312) || !recode("UTF-8", "GB2312", gb2312, utf8)) {
        return 0;
    }
    int fd = ::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        rewritten += ::write(fd, utf8.data(), utf8.size()) == ssize_t(utf8.size()) ? 1 : 0;
        ::close(fd);
    }
    return 0;
}

} // namespace

int runRewrite(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[0], "--ext") != 0) {
        std::fputs("usage: quarnel-bench rewrite --ext .txt,... DIR\n", stderr);
        return usageStatus;
    }
    std::string list = argv[1];
    for (size_t start = 0; start < list.size();) {
        // For ".txt,.htm" the first piece ends at 4 and the next starts at 5; with no comma left,
        // the end is the list's size, 9.
        size_t comma = std::min(list.find(',', start), list.size());
        suffixes.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    ::nftw(argv[2], visit, 64, FTW_PHYS);
    std::fprintf(stderr, "rewrote %ld files\n", rewritten);
    return 0;
}

} // namespace quarnel
