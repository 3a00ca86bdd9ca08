#pragma once

#include <string>
#include <vector>

namespace quarnel {

// Files such as real Chinese sites hold, for property tests: UTF-8 with and without a byte-order
// mark, © footers, — and ·, emoji, Korean, Traditional and GBK-only characters, the two codes
// where GB 2312 and code page 936 disagree, zero bytes, GBK files and bytes that are no text.
struct CorpusFile {
    std::string name;
    std::string bytes;
};

// count files, the same for the same seed.
std::vector<CorpusFile> contentCorpus(unsigned seed, int count);

// Pieces of text that needles are drawn from, each with a code page 936 form, and none of the
// four characters where the box's code page 936 and the files' GB 2312 read a code apart
// (U+00B7, U+2014, U+30FB, U+2015).
const std::vector<std::string>& corpusNeedlePieces();

} // namespace quarnel
