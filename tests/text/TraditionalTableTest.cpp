/*
 * Checks the compiled table that gives each two-byte GBK code its traditional form, or the code
 * itself where nothing changes. Most tests take the changed codes from changedCodes() and test a
 * rule over them: which codes may change, that a replacement is final, and which replacements
 * share a source or stay inside GB 2312. System iconv serves as the independent judge of what is
 * an assigned character. The last tests compare the table with its word-indexed twin and with a
 * fresh run of the Python generator.
 */
#include "TraditionalTable.h"
#include "TempTree.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iconv.h>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace quarnel;

// POSIX leaves this declaration to the program; run() hands it on so that the child gets the same
// environment.
extern char** environ;

namespace {

using Code = uint16_t;

// The offset is that of the entry's first byte, and the high byte comes first: 0xB9FA finds the
// bytes 87 F8 and gives 0x87F8. The code must be well formed, since for other pairs the offset is
// negative and would index before the table.
Code entryOf(Code code) {
    int at = traditionalTableOffset(code >> 8, code & 0xFF);
    return static_cast<Code>(traditionalTable[at] << 8 | traditionalTable[at + 1]);
}

// Every well-formed code in ascending order: 126 lead bytes by 190 trail bytes, 0x7F being left
// out, make 23,940.
std::vector<Code> allCodes() {
    std::vector<Code> codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail != 0x7F) {
                codes.push_back(static_cast<Code>(lead << 8 | trail));
            }
        }
    }
    return codes;
}

// Codes that keep their bytes are left out, so a key never equals its value.
std::map<Code, Code> changedCodes() {
    std::map<Code, Code> changed;
    for (Code code : allCodes()) {
        if (entryOf(code) != code) {
            changed[code] = entryOf(code);
        }
    }
    return changed;
}

// Whether iconv reads the two bytes of code as one character of charset.
bool assigned(const char* charset, Code code) {
    // UTF-32LE writes exactly 4 bytes for a character and no byte-order mark, which lets the
    // output size count characters.
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv cannot read " << charset;
        return false;
    }
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[16];
    char* inPtr = in;
    size_t inLeft = 2;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // One character leaves 12 of the 16 output bytes free. Two bytes read as two characters would
    // leave 8, and so do not count as assigned.
    bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
              inLeft == 0 && outLeft == sizeof out - 4;
    iconv_close(cd);
    return ok;
}

// Six characters and the ending zero fit in the 8 bytes.
std::string hex(Code code) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%04X", code);
    return s;
}

TEST(TraditionalTable, EveryEntryIsAWellFormedGbkCode) {
    ASSERT_EQ(allCodes().size(), 23940u);
    // Text ends at its first zero byte, so a replacement holding one could not be carried in it.
    for (unsigned char byte : traditionalTable) {
        ASSERT_NE(byte, 0);
    }
    for (Code code : allCodes()) {
        Code entry = entryOf(code);
        // Replacements are well-formed codes themselves, which is what lets
        // ReplacementsMapToThemselves look them up again.
        ASSERT_GE(traditionalTableOffset(entry >> 8, entry & 0xFF), 0) << hex(code);
    }
}

TEST(TraditionalTable, OnlyAssignedCharactersChange) {
    // User-defined areas and unassigned codes keep their bytes; so does every symbol of GB 2312
    // except the four curved quotation marks.
    const std::set<Code> quotationMarks = {0xA1AE, 0xA1AF, 0xA1B0, 0xA1B1};
    for (auto [code, entry] : changedCodes()) {
        SCOPED_TRACE(hex(code) + " -> " + hex(entry));
        EXPECT_TRUE(assigned("CP936", code));
        EXPECT_TRUE(assigned("CP936", entry));
        // The hanzi of GB 2312 start at 0xB0A1, so what it assigns below 0xB000 are symbols.
        if (code < 0xB000 && assigned("GB2312", code)) {
            EXPECT_TRUE(quotationMarks.count(code));
        }
    }
    // The first six are the ends of GBK's three user-defined areas: AAA1 to AFFE, F8A1 to FEFE and
    // A140 to A7A0.
    for (Code code : {0xAAA1, 0xAFFE, 0xF8A1, 0xFEFE, 0xA140, 0xA7A0, 0xA2A1}) {
        EXPECT_EQ(entryOf(code), code) << hex(code);
    }
}

TEST(TraditionalTable, ReplacementsMapToThemselves) {
    for (auto [code, entry] : changedCodes()) {
        // No chains, so converting twice gives the same as converting once: 0xB9FA gives 0x87F8,
        // and 0x87F8 must stay 0x87F8.
        EXPECT_EQ(entryOf(entry), entry) << hex(code) << " gives a changed code " << hex(entry);
    }
}

TEST(TraditionalTable, OnlyTheTwentyOneFixedReplacementsStayInsideGb2312) {
    const std::map<Code, Code> fixed = {
        {0xA1AE, 0xA1B8}, {0xA1AF, 0xA1B9}, {0xA1B0, 0xA1BA}, {0xA1B1, 0xA1BB}, // quotation marks
        {0xB3C1, 0xC9F2}, {0xB8C9, 0xC7AC}, {0xBAF3, 0xE1E1}, {0xD3DA, 0xECB6}, // 沉 干 后 于
        {0xD7C5, 0xD6F8}, {0xD9DB, 0xD9E0}, {0xDFE5, 0xDFB8}, {0xE0E8, 0xC5FC}, // 着 氽 咤 噼
        {0x81DD, 0xBBB2}, {0x8746, 0xBAF4}, {0x999E, 0xB5CA}, {0xB670, 0xBEAC}, // 佪 嘑 櫈 秔
        {0xB74D, 0xBDD5}, {0xBB7A, 0xEFF5}, {0xBE8B, 0xF1D9}, {0xD88E, 0xE2B5}, // 稭 粃 緥 貛
        {0xF382, 0xF7D5},                                                       // 髠
    };
    std::map<Code, Code> inside;
    for (auto [code, entry] : changedCodes()) {
        if (assigned("GB2312", entry)) {
            inside[code] = entry;
        }
    }
    // Comparing whole maps fails on a pair that is missing or altered as well as on an extra one.
    EXPECT_EQ(inside, fixed);
}

TEST(TraditionalTable, OnlyYuZiAndNianHaveTwoSources) {
    // The table turned round: for each replacement, the codes that give it. Two sources with one
    // replacement cannot be told apart after the conversion.
    std::map<Code, std::set<Code>> sources;
    // Only changed codes count as sources. 0xE1E1 keeps itself and is also given by 0xBAF3, yet it
    // has one source here.
    for (auto [code, entry] : changedCodes()) {
        sources[entry].insert(code);
    }
    std::map<Code, std::set<Code>> shared;
    for (const auto& [entry, from] : sources) {
        if (from.size() > 1) {
            shared[entry] = from;
        }
    }
    const std::map<Code, std::set<Code>> allowed = {
        {0xF04E, {0xD3E0, 0xE2C5}}, // 余 馀 -> 餘
        {0xD64A, {0xD7C9, 0xDAD1}}, // 咨 谘 -> 諮
        {0xF654, {0xF6D3, 0xF6F3}}, // 鲇 鲶 -> 鯰
    };
    EXPECT_EQ(shared, allowed);
}

TEST(TraditionalTable, TellingRows) {
    struct Row {
        const char* source;
        Code code;
        Code entry;
    } rows[] = {
        {"国", 0xB9FA, 0x87F8}, {"门", 0xC3C5, 0xE954}, {"简", 0xBCF2, 0xBA86},
        {"体", 0xCCE5, 0xF377}, {"发", 0xB7A2, 0xB06C}, {"复", 0xB8B4, 0x8FCD},
        {"台", 0xCCA8, 0xC55F}, {"里", 0xC0EF, 0xD165}, {"后", 0xBAF3, 0xE1E1},
        {"干", 0xB8C9, 0xC7AC}, {"于", 0xD3DA, 0xECB6}, {"着", 0xD7C5, 0xD6F8},
        {"中", 0xD6D0, 0xD6D0}, {"文", 0xCEC4, 0xCEC4},
    };
    for (const Row& r : rows) {
        // Compared as hex strings, so that a failure prints codes and not decimal numbers; the
        // character is only a label.
        EXPECT_EQ(hex(entryOf(r.code)), hex(r.entry)) << r.source;
    }
}

TEST(TraditionalTable, WordLookupAgreesWithTheTable) {
    // All 65,536 byte pairs, including those that are no GBK code, because a lookup by word has no
    // offset check to turn them away.
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            unsigned char pair[2] = {static_cast<unsigned char>(first),
                                     static_cast<unsigned char>(second)};
            int at = traditionalTableOffset(pair[0], pair[1]);
            unsigned char expected[2] = {pair[0], pair[1]};
            // A negative offset means the pair is no table code, and the word lookup must then
            // give the same two bytes back.
            if (at >= 0) {
                std::memcpy(expected, traditionalTable.data() + at, 2);
            }
            // The index is the pair as it lies in memory, so its value depends on the machine: B9
            // FA is 0xFAB9 on a little-endian one. Copying in and out with memcpy keeps the
            // comparison right for either byte order.
            uint16_t word;
            std::memcpy(&word, pair, 2);
            word = traditionalByWord[word];
            ASSERT_EQ(std::memcmp(&word, expected, 2), 0)
                << hex(static_cast<Code>(first << 8 | second));
        }
    }
}

// Gives an empty string when the file cannot be opened.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs argv with stderr into errorFile; the exit status, or 127 when it cannot be started.
int run(std::vector<std::string> args, const std::string& errorFile) {
    // These pointers lead into the strings of args, which is this function's own copy and must
    // stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = 0;
    // Looks argv[0] up in PATH, so a bare "python3" will do.
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A child ended by a signal has no exit status and gives 127 too.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return 127;
    }
    return WEXITSTATUS(status);
}

TEST(TraditionalTable, GeneratorReproducesTheCommittedTable) {
    TempTree scratch;
    const std::string source = QUARNEL_SOURCE_DIR;
    // The generator writes two forms: the list of changes, compared with the committed source, and
    // the dense table, compared with the compiled bytes.
    int status = run({"python3", source + "/tools/traditional_table.py", "--output",
                      scratch.path("changes.inc"), "--dense", scratch.path("table.bin")},
                     scratch.path("stderr"));
    if (status == 127) {
        GTEST_SKIP() << "python3 is not installed, so the table generator cannot be rerun";
    }
    // 77 is how the generator says that its data is absent; other statuses than 0 fail the test,
    // with its stderr as the message.
    if (status == 77) {
        GTEST_SKIP() << "the table generator's data is not installed (scripts/install-deps "
                        "installs opencc, libopencc1.1 and unicode-data): "
                     << scratch.read("stderr");
    }
    ASSERT_EQ(status, 0) << scratch.read("stderr");
    // A plain comparison inside EXPECT_TRUE keeps both files out of the failure message. An output
    // that was not written reads as "<missing>", so it does not match an unreadable file's empty
    // string.
    EXPECT_TRUE(scratch.read("changes.inc") == readFile(source + "/text/TraditionalChanges.inc"))
        << "text/TraditionalChanges.inc differs from what tools/traditional_table.py makes";
    const std::string dense = scratch.read("table.bin");
    // The sizes are compared first, so that memcmp stays inside both tables.
    EXPECT_TRUE(dense.size() == traditionalTable.size() &&
                std::memcmp(dense.data(), traditionalTable.data(), dense.size()) == 0)
        << "the compiled table differs from the generator's dense table";
}

} // namespace
