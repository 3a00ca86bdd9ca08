// quarnel-bench: drives the real functions headless, for benchmarks and black-box tests.
#include "Commands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace quarnel;

namespace {

// Ties a command's name to its function. run gets only the arguments after the name; a null run
// marks a command that main hands to the window harness instead.
struct Command {
    std::string_view name;
    int (*run)(int, char**);
    std::string_view usage;
};

// main takes the first entry whose name matches exactly, so names must differ. usage prints the
// entries in this order. Each usage text spells its command's name out again, so renaming a
// command means changing both strings.
constexpr Command commands[] = {
    {"decode", runDecode, "decode            stdin through decodeUtf8 (exit 3: absent)"},
    {"encode", runEncode, "encode            stdin through encodeUtf8 (exit 3: absent)"},
    {"find", runFind, "find HAYSTACK NEEDLE   the position findText gives"},
    {"walk", runWalk, "walk [-0] DIR     the walk's file list, one path a line"},
    {"write", runWrite, "write PATH        stdin through writeFileBytes; prints true or false"},
    {"search", runSearchCommand,
     "search [-0] [--utf8] [--auto] [--ignore-case] [--word] [--counts] [--ext .js,.htm,...] "
     "[--more-ext .ts,...] [--exclude NAME,...] [--repeat N] DIR NEEDLE   the window's search, "
     "offscreen; --counts: each path's hits and the first one's line after a tab; with "
     "--repeat, N clicks, each timed to its last result painted"},
    {"convert", runConvertCommand,
     "convert [-0] [--variant char|trad|tw|hk|twp] [--gbk] [--dry-run | --review] [--counts] "
     "--ext .txt,... [--more-ext .ts,...] [--exclude NAME,...] DIR [NEEDLE]   the window's "
     "conversion, offscreen, with outcomes (default variant: trad); --dry-run: 先预览, writing "
     "nothing; --review: a dry run, then its apply; --counts: the characters changed"},
    {"preview", runPreviewCommand,
     "preview [--utf8] [--repeat N] FILE [NEEDLE]   the window's preview of FILE, offscreen, "
     "timed; memory over N previews"},
    {"undo", runUndoCommand,
     "undo [-0]         the window's undo of the last conversion (Ctrl+Z), offscreen, with "
     "outcomes"},
    {"startup", runStartup,
     "startup [--bare | --chinese]   start-up to the first painted window (--bare: an empty "
     "Qt window; --chinese: a Qt window with one label of Chinese in the form's font)"},
    {"items", runItemsCommand,
     "items [--repeat N] DIR   memory of the file list a walk of DIR fills, and of result-list "
     "items of its paths (N times over), a search's and a conversion's, offscreen"},
    {"rewrite", runRewrite,
     "rewrite --ext .txt,... DIR   baseline: in-place iconv rewrite, no care, no sync"},
    {"floor", runFloor,
     "floor --ext .txt,... DIR | floor --read [--threads N] DIR   floors: a crash-safe "
     "conversion (write, flush, rename per batch); the device's direct reads of every file"},
    {"corpus", runCorpus, "corpus --files N --seed S OUT   a deterministic site-like tree"},
    {"trad", runTrad, "trad              stdin through toTraditional (exit 3: absent)"},
    {"trad8", runTrad8,
     "trad8 [--variant char|trad|tw|hk|twp]   UTF-8 stdin converted as the conversion and the "
     "clipboard tool do (exit 3: the conversion failed)"},
    {"pauses", runPauses,
     "pauses            a bare 5 ms timer until SIGTERM; prints its longest wait (the "
     "machine's own pauses, beside a measured run)"},
    {"time", runTime,
     "time [find|recode|walk|trad]... [--mib N] [--files N]   benchmarks with ratios"},
};

// Prints to stderr, which keeps stdout for a command's own output, and returns the status for main
// to pass on instead of exiting itself.
int usage() {
    std::fputs("usage: quarnel-bench COMMAND ...\n", stderr);
    for (const Command& c : commands) {
        // A string_view need not end in a NUL, so the length goes along as the precision, which
        // printf takes as an int.
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(c.usage.size()), c.usage.data());
    }
    return usageStatus;
}

// The window's libraries take tens of milliseconds to load, which would swamp a timed walk or
// recode; so this harness has no window, and a window command runs in its sibling, which does.
int runInWindowHarness(char** argv) {
    char self[PATH_MAX];
    // readlink writes no terminating NUL; its count n is what bounds the string built from self
    // below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("quarnel-bench: /proc/self/exe");
        return 127;
    }
    std::string sibling(self, static_cast<size_t>(n));
    // Swaps the last path component only: /opt/bin/quarnel-bench becomes
    // /opt/bin/quarnel-bench-window. Both programs therefore have to sit in the same folder.
    sibling.replace(sibling.rfind('/') + 1, std::string::npos, "quarnel-bench-window");
    // The rest of argv stays as it is, so the sibling sees the same command and options. argv[0]
    // points into sibling's buffer, which must stay unchanged and alive until execv.
    argv[0] = sibling.data();
    ::execv(sibling.c_str(), argv);
    // Reached only when execv failed, as a successful one does not return. 127 is what shells give
    // for a command that could not be found.
    std::fprintf(stderr, "quarnel-bench: %s: %s\n", sibling.c_str(), std::strerror(errno));
    return 127;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    for (const Command& c : commands) {
        if (c.name == argv[1]) {
            // For "find abc b", argc is 4, so run gets a count of 2 and an array that starts at
            // "abc".
            return c.run != nullptr ? c.run(argc - 2, argv + 2) : runInWindowHarness(argv);
        }
    }
    return usage();
}
