// Floors to measure the runs against: what the work would cost with nothing of the runs' own
// around it.
//
// floor --ext .txt,... DIR: the least a crash-safe conversion must do. Each picked file's
// converted bytes (the mapping the conversion uses) go to a temporary beside it; a batch's
// temporaries are flushed to the disk at once, then renamed over their files. No journal, no
// checks, one thread a core. Files the mapping leaves as they are, or cannot convert, are not
// written.
//
// floor --read [--threads N] DIR: what the device serves. Every regular file's bytes are read
// straight from the disk (O_DIRECT, past the page cache), N at a time (default 8), after the
// folders have been walked: the reads a cold search cannot avoid, and nothing else.
#include "Commands.h"
#include "ThreadTurns.h"
#include "TraditionalConversion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

constexpr size_t filesPerBatch = 64;
constexpr size_t directAlignment = 4096;

std::vector<std::string> suffixes;
std::vector<std::string> files;
std::vector<off_t> sizes;

int collect(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type != FTW_F || !S_ISREG(st->st_mode)) {
        return 0;
    }
    const std::string_view name = path;
    bool picked = suffixes.empty();
    for (const std::string& suffix : suffixes) {
        picked = picked || name.ends_with(suffix);
    }
    if (picked) {
        files.emplace_back(path);
        sizes.push_back(st->st_size);
    }
    return 0;
}

// Runs work(k) for every k below count, on threads threads taking the next one in turn.
template <typename Work> void onThreads(int threads, size_t count, Work work) {
    std::atomic<size_t> next = 0;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            for (size_t k = next++; k < count; k = next++) {
                work(k);
            }
        });
    }
    for (std::thread& t : running) {
        t.join();
    }
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int convertFloor(const char* folder) {
    ::nftw(folder, collect, 64, FTW_PHYS);
    std::atomic<long> written = 0;
    const size_t batches = (files.size() + filesPerBatch - 1) / filesPerBatch;
    onThreads(usableCores(), batches, [&](size_t b) {
        std::vector<std::pair<std::string, int>> temporaries;
        for (size_t k = b * filesPerBatch; k < std::min(files.size(), (b + 1) * filesPerBatch);
             ++k) {
            std::string content;
            if (!readWholeFile(files[k].c_str(), content)) {
                continue;
            }
            const std::optional<std::string> converted =
                convertTraditional(content, defaultConversionVariant);
            if (!converted || *converted == content) {
                continue;
            }
            std::string temporary = files[k] + ".floor-tmp";
            const int fd =
                ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0 && writeAll(fd, *converted)) {
                temporaries.emplace_back(std::move(temporary), fd);
            } else if (fd >= 0) {
                ::close(fd);
                ::unlink(temporary.c_str());
            }
        }
        // One flush of the file system for the batch: cheaper than one a file, from a few files
        // on, and as safe.
        if (!temporaries.empty()) {
            ::syncfs(temporaries.front().second);
        }
        for (auto& [temporary, fd] : temporaries) {
            ::close(fd);
        }
        for (auto& [temporary, fd] : temporaries) {
            const std::string original = temporary.substr(0, temporary.size() - 10);
            written += ::rename(temporary.c_str(), original.c_str()) == 0 ? 1 : 0;
        }
    });
    std::fprintf(stderr, "wrote %ld of %zu picked files\n", written.load(), files.size());
    return 0;
}

int readFloor(const char* folder, int threads) {
    ::nftw(folder, collect, 64, FTW_PHYS);
    const off_t largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    const size_t bufferBytes =
        std::max(directAlignment, (static_cast<size_t>(largest) + directAlignment - 1) /
                                      directAlignment * directAlignment);
    std::atomic<long> requests = 0;
    std::atomic<long long> bytes = 0;
    std::vector<void*> buffers(static_cast<size_t>(threads), nullptr);
    for (void*& buffer : buffers) {
        if (::posix_memalign(&buffer, directAlignment, std::min(bufferBytes, size_t{1} << 20)) !=
            0) {
            return 1;
        }
    }
    std::atomic<int> nextBuffer = 0;
    const auto reading = std::chrono::steady_clock::now();
    {
        std::atomic<size_t> next = 0;
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&] {
                char* buffer = static_cast<char*>(buffers[static_cast<size_t>(nextBuffer++)]);
                const size_t chunk = std::min(bufferBytes, size_t{1} << 20);
                for (size_t k = next++; k < files.size(); k = next++) {
                    const int fd = ::open(files[k].c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
                    if (fd < 0) {
                        continue;
                    }
                    for (off_t at = 0;;) {
                        const ssize_t n = ::pread(fd, buffer, chunk, at);
                        if (n <= 0) {
                            break;
                        }
                        ++requests;
                        bytes += n;
                        at += n;
                        if (static_cast<size_t>(n) < chunk) {
                            break;
                        }
                    }
                    ::close(fd);
                }
            });
        }
        for (std::thread& t : running) {
            t.join();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - reading).count();
    for (void* buffer : buffers) {
        std::free(buffer);
    }
    std::printf("%.4f\n", seconds);
    std::fprintf(stderr,
                 "read %zu files, %lld bytes, in %ld requests on %d threads: %.4f s, %.0f "
                 "requests/s\n",
                 files.size(), bytes.load(), requests.load(), threads, seconds,
                 seconds > 0 ? static_cast<double>(requests.load()) / seconds : 0.0);
    return 0;
}

} // namespace

int runFloor(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[0], "--ext") == 0) {
        const std::string list = argv[1];
        for (size_t start = 0; start < list.size();) {
            const size_t comma = std::min(list.find(',', start), list.size());
            suffixes.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
        return convertFloor(argv[2]);
    }
    if (argc >= 2 && std::strcmp(argv[0], "--read") == 0) {
        int threads = 8;
        if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) {
            threads = std::max(1, std::atoi(argv[2]));
        }
        if (argc == 2 || argc == 4) {
            return readFloor(argv[argc - 1], threads);
        }
    }
    std::fputs("usage: quarnel-bench floor --ext .txt,... DIR | floor --read [--threads N] DIR\n",
               stderr);
    return usageStatus;
}

} // namespace quarnel
