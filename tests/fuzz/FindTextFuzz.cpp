// findText, findTextIn and findAllText against a search that walks the haystack a character at
// a time and compares at each character's start. Input: the needle's length, the needle, then
// the haystack.
#include "FuzzSupport.h"
#include "Text.h"

#include <vector>

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

// Every place where a character starts, from the first byte on.
std::vector<size_t> characterStarts(std::string_view bytes) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < bytes.size(); at += gbkCharacterLength(bytes, at)) {
        starts.push_back(at);
    }
    return starts;
}

bool matchesAt(std::string_view haystack, size_t at, std::string_view needle) {
    if (haystack.size() - at < needle.size()) {
        return false;
    }
    for (size_t i = 0; i < needle.size(); ++i) {
        if (haystack[at + i] != needle[i]) {
            return false;
        }
    }
    return true;
}

int64_t naiveFind(std::string_view haystack, std::string_view needle) {
    for (size_t at : characterStarts(haystack)) {
        if (matchesAt(haystack, at, needle)) {
            return static_cast<int64_t>(at);
        }
    }
    return -1;
}

std::vector<size_t> naiveFindAll(std::string_view haystack, std::string_view needle) {
    std::vector<size_t> found;
    if (needle.empty()) {
        return found;
    }
    size_t from = 0;
    for (size_t at : characterStarts(haystack)) {
        if (at >= from && matchesAt(haystack, at, needle)) {
            found.push_back(at);
            from = at + needle.size();
        }
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const std::string_view needle = input.part();
    const std::string_view haystack = input.rest();

    // As texts, both end at their first zero byte.
    const Text h(haystack);
    const Text n(needle);
    const int64_t expected = naiveFind(h.view(), n.view());
    FUZZ_CHECK(findText(h, n) == (expected < 0 ? -1 : expected + 1));

    // Over bytes in place, a zero byte is a character of its own.
    FUZZ_CHECK(findTextIn(haystack, needle) == naiveFind(haystack, needle));
    FUZZ_CHECK(findAllText(haystack, needle) == naiveFindAll(haystack, needle));
    return 0;
}
