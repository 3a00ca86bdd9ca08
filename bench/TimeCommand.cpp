// Benchmarks of the foundation, each side by side with the plain tool it should keep up with.
#include "AppState.h"
#include "Commands.h"
#include "FolderWalk.h"
#include "Recoding.h"
#include "Text.h"
#include "Traditional.h"
#include "TraditionalConversion.h"
#include "TraditionalUtf8.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iconv.h>
#include <opencc/SimpleConverter.hpp>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The environment of this process, which timeCommand hands to the tool it spawns.
extern char** environ;

namespace quarnel {

namespace {

struct Options {
    // Size of the made-up texts, in MiB; timeConversions takes at most 16 of them.
    size_t mib = 64;
    int files = 20000;
    // The root counts as one of these. It must be at least 1, because makeTree takes file numbers
    // modulo it.
    int folders = 2000;
    // No argument changes this; timeRecode and bareIconv use three runs of their own.
    int repeats = 5;
};

// Best wall time of several runs, in seconds: the least disturbed run is the fairest figure.
double bestSeconds(int repeats, const std::function<void()>& work) {
    // Larger than any real time, so the first run always replaces it.
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Both times are in seconds, so a lower ratio is better: 0.02 s against 0.01 s prints 2.000. The
// goal is only printed, never checked.
void report(const char* name, double ours, const char* other, double theirs, const char* goal) {
    std::printf("%-34s %9.4f s   %-26s %9.4f s   ratio %.3f   (%s)\n", name, ours, other, theirs,
                ours / theirs, goal);
    // Shows each line as soon as it is measured, also when stdout is a pipe.
    std::fflush(stdout);
}

// Draws whole words until size is reached, then cuts to it exactly. The longest word and its
// separator overshoot by at most 8 bytes, which the 16 spare bytes hold without a reallocation.
std::string asciiHaystack(size_t size, std::mt19937& random) {
    static const char* words[] = {"function", "var",    "return", "the",   "index",  "html",
                                  "class",    "margin", "div",    "span",  "script", "value",
                                  "if",       "else",   "for",    "while", "0x1F",   "print"};
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        s.append(words[random() % std::size(words)]);
        s.push_back(random() % 9 == 0 ? '\n' : ' ');
    }
    s.resize(size);
    return s;
}

// GB 2312 hanzi from rows 0xB0-0xD6 with ASCII punctuation and line ends, as GBK bytes.
std::string chineseHaystack(size_t size, std::mt19937& random) {
    std::string s;
    s.reserve(size + 4);
    // Stops while fewer than two bytes are left, since a pick adds up to two. No pair is ever cut
    // in half; the one byte that may remain becomes a space.
    while (s.size() + 2 <= size) {
        unsigned pick = random() % 24;
        if (pick == 0) {
            s.push_back('\n');
        } else if (pick == 1) {
            s.append("a,");
        } else {
            // 0x27 lead bytes reach 0xD6 and 0x5E trail bytes reach 0xFE. Every cell of these rows
            // is assigned in GB 2312, so iconv's GB2312 can convert the whole text in timeRecode.
            s.push_back(static_cast<char>(0xB0 + random() % 0x27));
            s.push_back(static_cast<char>(0xA1 + random() % 0x5E));
        }
    }
    while (s.size() < size) {
        s.push_back(' ');
    }
    return s;
}

void timeFind(const Options& options) {
    // A fixed seed, so that every run of the benchmark searches the same bytes.
    std::mt19937 random(7);
    const size_t size = options.mib << 20;
    struct Case {
        const char* name;
        std::string haystack;
        std::string needle;
    } cases[] = {
        {"findText, ASCII haystack", asciiHaystack(size, random), "quarnel needle"},
        // 0xD7FA is beyond the rows the haystack draws from, so the needle is absent.
        {"findText, Chinese haystack", chineseHaystack(size, random), "\xB9\xFA\xD7\xFA"},
    };
    for (Case& c : cases) {
        Text haystack = Text(std::move(c.haystack));
        Text needle(c.needle);
        int32_t position = 0;
        // position, like hit below, is read after the timing, so the search cannot be dropped as
        // unused work.
        double ours = bestSeconds(options.repeats, [&] { position = findText(haystack, needle); });
        const void* hit = nullptr;
        double theirs = bestSeconds(options.repeats, [&] {
            hit = memmem(haystack.c_str(), haystack.view().size(), needle.c_str(),
                         needle.view().size());
        });
        // Both searches must miss: a hit would end the scan early, and the time would then cover
        // only part of the haystack.
        if (position != -1 || hit != nullptr) {
            std::printf("  (the needle was found: %d)\n", position);
        }
        report(c.name, ours, "memmem", theirs, "goal: ratio at most 2, i.e. half memmem's speed");
    }
}

// One iconv call over the whole input. With fresh set, the output buffer is allocated inside the
// timing, as any caller's must be; otherwise it is reused with its pages already mapped, the
// strictest baseline.
double bareIconv(const char* to, const char* from, std::string_view in, size_t outSize,
                 bool fresh) {
    // Filled once before the timing, so that its pages are mapped by then and the timed runs take
    // no page faults for them.
    ByteBuffer reused = ByteBuffer::allocate(outSize);
    std::memset(reused.data(), 0, outSize);
    // Three runs, as many as timeRecode gives its own functions, so that both sides are the best
    // of equally many.
    return bestSeconds(3, [&] {
        ByteBuffer out = fresh ? ByteBuffer::allocate(outSize) : ByteBuffer();
        char* outPtr = fresh ? out.data() : reused.data();
        // The descriptor is opened and closed inside the timing, once a run.
        iconv_t cd = iconv_open(to, from);
        // iconv takes a pointer to non-const input although it does not write there, hence the
        // cast.
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        size_t outLeft = outSize;
        iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        iconv_close(cd);
    });
}

void timeRecode(const Options& options) {
    std::mt19937 random(11);
    Text gbk = Text(chineseHaystack(options.mib << 20, random));
    Bytes utf8 = encodeUtf8(gbk);
    if (utf8.empty()) {
        std::puts("  the Chinese corpus did not encode");
        return;
    }
    Text decoded;
    double ours = bestSeconds(3, [&] { decoded = decodeUtf8(utf8); });
    // Hanzi shrink from three bytes to two and ASCII stays at one, so the input's size is always
    // room enough for the output.
    const size_t decodedSize = utf8.view().size();
    report("decodeUtf8, Chinese", ours, "bare iconv, mapped buffer",
           bareIconv("GB2312", "UTF-8", utf8.view(), decodedSize, false), "goal: at most 1.1");
    report("decodeUtf8, Chinese", ours, "bare iconv, fresh buffer",
           bareIconv("GB2312", "UTF-8", utf8.view(), decodedSize, true), "goal: at most 1.1");
    Bytes encoded;
    // From here on ours is the encoding time, which the two reports below share.
    ours = bestSeconds(3, [&] { encoded = encodeUtf8(gbk); });
    // Two GBK bytes become three in UTF-8, so the output is at most half as long again: 100 bytes
    // of hanzi make 150, and 278 are set aside.
    const size_t encodedSize = gbk.view().size() * 3 / 2 + 128;
    report("encodeUtf8, Chinese", ours, "bare iconv, mapped buffer",
           bareIconv("UTF-8", "GB2312", gbk.view(), encodedSize, false), "goal: at most 1.1");
    report("encodeUtf8, Chinese", ours, "bare iconv, fresh buffer",
           bareIconv("UTF-8", "GB2312", gbk.view(), encodedSize, true), "goal: at most 1.1");
    // Compares what the last timed runs left behind, outside the timing.
    if (decoded != gbk || encoded != utf8) {
        std::puts("  (the round trip did not give the same bytes back)");
    }
}

void timeTraditional(const Options& options) {
    std::mt19937 random(13);
    Text gbk = Text(chineseHaystack(options.mib << 20, random));
    Text traditional;
    double ours = bestSeconds(options.repeats, [&] { traditional = toTraditional(gbk); });
    // The copy toTraditional starts from, on its own: a new buffer filled with the same bytes.
    std::string copy;
    double theirs = bestSeconds(options.repeats, [&] { copy = std::string(gbk.view()); });
    report("toTraditional, Chinese", ours, "a plain copy", theirs, "goal: ratio at most 3");
    // The check expects one character for each character, so the length must not change. Reading
    // copy's size also keeps the plain copy from being dropped as unused.
    if (textLength(traditional) != textLength(gbk) || copy.size() != gbk.view().size()) {
        std::puts("  (the result has another length)");
    }
}

// s cut to at most size bytes, at a character's end.
void cutToCharacters(std::string& s, size_t size) {
    // Continuation bytes at the end go first, then the lead byte before them. A last character
    // beyond ASCII is therefore dropped even when it is whole: an a and a three-byte comma cut to
    // 4 bytes leave just the a. At most three bytes are lost to this.
    s.resize(std::min(size, s.size()));
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) {
        s.pop_back();
    }
    if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0x80) {
        s.pop_back();
    }
}

// Simplified prose as UTF-8: everyday words, many of them with a character of several Traditional
// forms, in sentences with Chinese punctuation and line ends.
std::string proseUtf8(size_t size, std::mt19937& random) {
    static const char* words[] = {
        "我们",   "联系", "头发",   "皇后", "后来", "干部", "干燥", "若干", "里面",   "公里",
        "复杂",   "恢复", "面条",   "面对", "软件", "内存", "文件", "系统", "设置",   "发布",
        "分布",   "游标", "打开",   "保存", "窗口", "选择", "显示", "当前", "没有",   "可以",
        "已经",   "用户", "数据",   "时间", "简体", "繁体", "转换", "网络", "服务器", "下载",
        "发现",   "出现", "准备",   "只能", "几个", "制作", "注意", "签名", "台风",   "里程碑",
        "复选框", "合并", "单元格", "日历", "的",   "了",   "在",   "是",   "和",     "不",
        "这",     "一个", "中国",   "发展", "经济", "问题"};
    static const char* stops[] = {"，", "。", "；", "：", "、", "！", "？\n", "。\n"};
    std::string s;
    s.reserve(size + 64);
    // Overshoots by at most a word and a stop, well within the 64 spare bytes; the cut below then
    // brings it back to size.
    while (s.size() < size) {
        s += words[random() % std::size(words)];
        if (random() % 5 == 0) {
            s += stops[random() % std::size(stops)];
        }
    }
    cutToCharacters(s, size);
    return s;
}

// A site's page as UTF-8: markup and script, with a line of prose here and there.
std::string pageUtf8(size_t size, std::mt19937& random) {
    std::string s;
    s.reserve(size + 256);
    while (s.size() < size) {
        s += "<div class=\"item\"><a href=\"/news/" + std::to_string(random() % 100000) +
             ".html\" title=\"";
        // Titles get 24 to 71 bytes and link texts 12 to 35. proseUtf8 ends each at a whole
        // character, so the page stays valid UTF-8 where markup follows.
        s += proseUtf8(24 + random() % 48, random);
        s += "\">";
        s += proseUtf8(12 + random() % 24, random);
        s += "</a><span class=\"date\">2024-05-01</span></div>\r\n"
             "<script>var config = { id: 12, name: 'value', enabled: true };</script>\r\n";
    }
    // Only characters are kept whole here; the page may still end inside a tag.
    cutToCharacters(s, size);
    return s;
}

// MB/s of convert over text, on one core, and on every core over chunks cut at line ends (as the
// conversion's workers take files).
struct Speeds {
    // Megabytes of 1e6 input bytes a second, whatever size the output has.
    double oneCore;
    double allCores;
};
// Times convert on the whole text first, then on chunks that one thread per core takes in turn.
// convert is called from several threads at once in the second part, so it must not change state
// they share unguarded.
Speeds speedsOf(const std::string& text, int repeats,
                const std::function<size_t(std::string_view)>& convert) {
    const double mb = static_cast<double>(text.size()) / 1e6;
    size_t made = 0;
    const double one = bestSeconds(repeats, [&] { made = convert(text); });
    // hardware_concurrency may give 0 when the number is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string_view> chunks;
    // About 16 chunks a core, so that a thread that finishes early finds more to do. The added 1
    // keeps the step above zero for tiny texts: 12800 bytes on 8 cores give steps of 101.
    const size_t step = text.size() / (cores * 16) + 1;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + step);
        // Moves the end past the next line end, or to the text's end when there is none. A line
        // feed byte is never part of a longer UTF-8 character, so no character is split. Chunks
        // are thus a step long or longer, except perhaps the last.
        end = std::min(text.size(), text.find('\n', end) == std::string::npos
                                        ? text.size()
                                        : text.find('\n', end) + 1);
        chunks.emplace_back(text.data() + at, end - at);
        at = end;
    }
    // Starting and joining the threads counts in the time.
    const double all = bestSeconds(repeats, [&] {
        // Made anew for each repeat; a counter kept from the run before would leave the threads
        // nothing to do.
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < cores; ++t) {
            threads.emplace_back([&] {
                // The atomic increment gives each chunk to exactly one thread, and each thread
                // stops at its first number past the end.
                for (size_t k = next++; k < chunks.size(); k = next++) {
                    convert(chunks[k]);
                }
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    });
    // A failed convertTraditional arrives here as size 0, through its value_or. Only the
    // whole-text run is looked at.
    if (made == 0 && !text.empty()) {
        std::puts("  (the conversion failed)");
    }
    return {mb / one, mb / all};
}

// The mapping the conversion and the clipboard tool use, for every choice, beside the table on
// its own and OpenCC called on the whole text.
void timeConversions(const Options& options) {
    std::mt19937 random(17);
    // Capped at 16 MiB, so the default of 64 is cut down here.
    const size_t size = std::min<size_t>(options.mib, 16) << 20;
    struct Text8 {
        const char* name;
        std::string text;
    } texts[] = {{"prose", proseUtf8(size, random)}, {"site pages", pageUtf8(size, random)}};
    // Done for every variant before the first timing, so that the cost of these calls is in none
    // of the figures.
    for (ConversionVariant v : conversionVariants) {
        prepareConversion(v);
    }
    // Built once outside the timings and shared by all threads of a run.
    const opencc::SimpleConverter wholeText("s2tw.json");
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const Text8& t : texts) {
        std::printf("%s, %.1f MB of UTF-8: MB/s on one core, on %u cores\n", t.name,
                    static_cast<double>(t.text.size()) / 1e6, cores);
        auto line = [&](const std::string& name, const std::function<size_t(std::string_view)>& f) {
            const Speeds s = speedsOf(t.text, options.repeats, f);
            std::printf("  %-40s %9.1f %9.1f\n", name.c_str(), s.oneCore, s.allCores);
            std::fflush(stdout);
        };
        line("the table alone (toTraditionalUtf8)",
             [](std::string_view s) { return toTraditionalUtf8(s).size(); });
        for (ConversionVariant v : conversionVariants) {
            line("convertTraditional --variant " + std::string(variantName(v)),
                 [v](std::string_view s) { return convertTraditional(s, v).value_or("").size(); });
        }
        // The second column gives OpenCC the same chunks as the others.
        line("OpenCC s2tw on the whole text",
             [&](std::string_view s) { return wholeText.Convert(s.data(), s.size()).size(); });
    }
}

// folders folders in a tree three levels deep, files spread evenly over them.
std::filesystem::path makeTree(const Options& options) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/quarnel-bench-tree-XXXXXX";
    std::filesystem::path root = ::mkdtemp(name);
    std::vector<std::filesystem::path> folders{root};
    for (int k = 1; k < options.folders; ++k) {
        // Twelve subfolders to a folder: dir1 to dir12 lie in the root, dir13 to dir24 in dir1,
        // dir1999 in dir166. A parent always comes earlier in the list, so it exists already. The
        // reference points into the vector and must not be used after push_back, which may move
        // the elements.
        const auto& parent = folders[static_cast<size_t>((k - 1) / 12)];
        folders.push_back(parent / ("dir" + std::to_string(k)));
        std::filesystem::create_directory(folders.back());
    }
    for (int k = 0; k < options.files; ++k) {
        // The number in the name keeps files apart; two in three are .htm, the third .js.
        auto file = folders[static_cast<size_t>(k % options.folders)] /
                    ("file" + std::to_string(k) + (k % 3 ? ".htm" : ".js"));
        std::FILE* f = std::fopen(file.c_str(), "w");
        std::fputs("x", f);
        std::fclose(f);
    }
    return root;
}

// Times a tool from its spawning to its exit, so the process's start-up counts too. The arguments
// are taken by value because argv needs writable strings that outlive the call.
double timeCommand(std::vector<std::string> args, int repeats) {
    return bestSeconds(repeats, [&] {
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The tool's output is thrown away, so that no terminal slows it and its lines do not mix
        // with the report.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // Zero means a child was started; only then is there one to wait for.
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        posix_spawn_file_actions_destroy(&actions);
    });
}

void timeWalk(const Options& options) {
    std::filesystem::path root = makeTree(options);
    Text folder(root.string());
    AppState state;
    int32_t listed = 0;
    double ours = bestSeconds(options.repeats, [&] {
        // Every repeat starts with an emptied list, so listed is the count of a single walk.
        clearFileList(state.fileList);
        collectTree(state, folder);
        listed = fileListSize(state.fileList);
    });
    double theirs = timeCommand({"find", root.string(), "-type", "f"}, options.repeats);
    char name[96];
    std::snprintf(name, sizeof name, "collectTree, %d files/%d folders", options.files,
                  options.folders);
    report(name, ours, "find DIR -type f", theirs, "goal: ratio at most 1.5");
    // A walk that missed files would look faster than it is, so the count is held against the
    // number made.
    if (listed != options.files) {
        std::printf("  (the walk listed %d files)\n", listed);
    }
    std::filesystem::remove_all(root);
}

} // namespace

// argv[0] is already the first argument here, not a program name. What is not an option with its
// value is taken as a benchmark's name.
int runTime(int argc, char** argv) {
    Options options;
    std::vector<std::string> which;
    for (int k = 0; k < argc; ++k) {
        std::string_view a = argv[k];
        // An option that comes last without a value falls through to the names and is then
        // reported as an unknown benchmark.
        if (a == "--mib" && k + 1 < argc) {
            options.mib = std::strtoul(argv[++k], nullptr, 10);
        } else if (a == "--files" && k + 1 < argc) {
            options.files = std::atoi(argv[++k]);
            // Keeps ten files to a folder: 5000 files get 500 folders. Fewer than ten would give
            // 0, which makeTree cannot divide by.
            options.folders = std::max(1, options.files / 10);
        } else {
            which.emplace_back(a);
        }
    }
    if (which.empty()) {
        which = {"find", "recode", "walk", "trad"};
    }
    // Names run in the order given, and one given twice runs twice. An unknown name is noticed
    // only at its turn, after those before it have run.
    for (const std::string& w : which) {
        if (w == "find") {
            timeFind(options);
        } else if (w == "recode") {
            timeRecode(options);
        } else if (w == "walk") {
            timeWalk(options);
        } else if (w == "trad") {
            timeTraditional(options);
            timeConversions(options);
        } else {
            std::fprintf(stderr, "unknown benchmark: %s\n", w.c_str());
            return usageStatus;
        }
    }
    return 0;
}

} // namespace quarnel
