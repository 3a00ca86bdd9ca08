// A deterministic tree like a Chinese web site and source tree, for the run benchmarks.
#include "Commands.h"
#include "Recoding.h"
#include "Traditional.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace quarnel {

namespace {

namespace fs = std::filesystem;

// The word every benchmark search looks for; ASCII, so it reads the same in every encoding.
constexpr std::string_view plantedNeedle = "QuarnelNeedle";

struct Kind {
    const char* extension;
    int weight;
    bool binary;
};

// Roughly the mix of a site: pages, scripts and styles, some server code, images and data.
constexpr Kind kinds[] = {
    {".htm", 14, false}, {".html", 14, false}, {".js", 14, false},  {".css", 8, false},
    {".asp", 5, false},  {".php", 8, false},   {".txt", 6, false},  {".cs", 5, false},
    {".py", 5, false},   {".png", 8, true},    {".json", 4, false}, {".md", 3, false},
    {"", 2, false},      {".TXT", 1, false},   {".jpg", 3, true},
};

const char* const folderNames[] = {
    "news", "js",    "css", "images", "2024", "about", "lib", "admin", "\xe4\xb8\x93\xe9\xa2\x98",
    "src",  "static"};

// GB 2312 text of about size bytes: markup lines with hanzi, as GBK bytes. A convertible text
// draws only hanzi that the mapping keeps, and 干后于着, whose Traditional forms GB 2312 still
// holds, so that the conversion can write it back.
std::string chineseText(size_t size, bool convertible, std::mt19937& random) {
    static const std::vector<std::string> keptHanzi = [] {
        std::vector<std::string> kept;
        for (int lead = 0xB0; lead <= 0xD6; ++lead) {
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                Text one(std::string{static_cast<char>(lead), static_cast<char>(trail)});
                if (toTraditional(one) == one) {
                    kept.push_back(one.str());
                }
            }
        }
        return kept;
    }();
    static const char* const changing[] = {"\xB8\xC9", "\xBA\xF3", "\xD3\xDA", "\xD7\xC5"};
    std::string s;
    s.reserve(size + 64);
    while (s.size() < size) {
        s.append(random() % 3 == 0 ? "<p class=\"item\">" : "  var title = \"");
        int hanzi = 4 + static_cast<int>(random() % 40);
        for (int k = 0; k < hanzi; ++k) {
            if (!convertible) {
                s.push_back(static_cast<char>(0xB0 + random() % 0x27)); // rows B0-D6
                s.push_back(static_cast<char>(0xA1 + random() % 0x5E));
            } else if (random() % 16 == 0) {
                s.append(changing[random() % std::size(changing)]);
            } else {
                s.append(keptHanzi[random() % keptHanzi.size()]);
            }
        }
        s.append(random() % 5 == 0 ? "\xA3\xAC" : ""); // a full-width comma
        s.append("</p>\r\n");
    }
    return s;
}

std::string binaryBytes(size_t size, std::mt19937& random) {
    std::string s(size, '\0');
    for (char& c : s) {
        c = static_cast<char>(random() % 7 == 0 ? 0 : random());
    }
    return s;
}

} // namespace

int runCorpus(int argc, char** argv) {
    long files = 20000;
    unsigned seed = 1;
    const char* out = nullptr;
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--files") == 0 && k + 1 < argc) {
            files = std::atol(argv[++k]);
        } else if (std::strcmp(argv[k], "--seed") == 0 && k + 1 < argc) {
            seed = static_cast<unsigned>(std::atol(argv[++k]));
        } else {
            out = argv[k];
        }
    }
    if (out == nullptr || files <= 0) {
        std::fputs("usage: quarnel-bench corpus --files N --seed S OUT\n", stderr);
        return usageStatus;
    }
    std::mt19937 random(seed);
    const fs::path root(out);
    std::vector<fs::path> folders{root};
    fs::create_directories(root);
    const long folderCount = std::max(1L, files / 10);
    for (long k = 1; k < folderCount; ++k) {
        // Each new folder goes under an earlier one, so the tree is a few levels deep.
        const fs::path& parent = folders[random() % folders.size()];
        size_t depth = static_cast<size_t>(std::distance(parent.begin(), parent.end()));
        const fs::path& base = depth > 6 ? root : parent;
        folders.push_back(base / (std::string(folderNames[random() % std::size(folderNames)]) +
                                  std::to_string(k)));
        fs::create_directories(folders.back());
    }
    int totalWeight = 0;
    for (const Kind& kind : kinds) {
        totalWeight += kind.weight;
    }
    long planted = 0;
    unsigned long long bytes = 0;
    for (long k = 0; k < files; ++k) {
        int pick = static_cast<int>(random() % static_cast<unsigned>(totalWeight));
        const Kind* kind = kinds;
        while (pick >= kind->weight) {
            pick -= kind->weight;
            ++kind;
        }
        const size_t size =
            k % 2000 == 1999 ? (3u << 20) + random() % (3u << 20) : 500 + random() % 11000;
        std::string content;
        if (kind->binary) {
            content = binaryBytes(size, random);
        } else {
            unsigned encoding = random() % 100;
            // A tenth of the UTF-8 files hold only text the conversion can write back.
            std::string text = chineseText(size, encoding >= 90, random);
            if (k % 37 == 0 && encoding >= 2) {
                // At a line start, so that the needle never splits a character.
                size_t at = text.find('\n', text.size() / 2);
                text.insert(at == std::string::npos ? text.size() : at + 1,
                            std::string(plantedNeedle) + "\r\n");
                ++planted;
            }
            if (encoding < 2) {
                text.clear(); // an empty file
            } else if (encoding >= 20) {
                text = std::string(encodeUtf8(Text(text)).view());
                if (encoding < 25) {
                    text.insert(0, "\xEF\xBB\xBF");
                } else if (encoding < 30) {
                    text.append("\xE5\x9C\x8B\n"); // a Traditional character outside GB 2312
                }
            } // below 20 the text stays GBK
            content = std::move(text);
        }
        // Appended in place: GCC 12 takes "f" + std::to_string(k) for an overlapping copy.
        std::string name = "f";
        name += std::to_string(k);
        name += kind->extension;
        fs::path file = folders[random() % folders.size()] / name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) {
            std::perror(file.c_str());
            return 1;
        }
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        bytes += content.size();
    }
    std::printf("%ld files in %ld folders, %.1f MB, the needle %.*s planted in %ld files\n", files,
                folderCount, static_cast<double>(bytes) / 1e6,
                static_cast<int>(plantedNeedle.size()), plantedNeedle.data(), planted);
    return 0;
}

} // namespace quarnel
