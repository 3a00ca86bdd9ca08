#pragma once

#include <string_view>

namespace quarnel {

// Whether bytes that read whole as code page 936, hold no zero byte and are not UTF-8 are GBK
// text, and not Big5, a Latin page or a binary file that happens to read as GBK. Big5 shares
// GBK's byte ranges and so do many pairs of Latin letters: a file is taken for GBK only
//  - when no more than one byte in a hundred is a control character other than tab, line
//    breaks, form feed, ^Z and escape;
//  - by the charset its page declares (<meta ... charset=, <?xml ... encoding=, @charset),
//    when it declares one, provided it reads as Chinese (below);
//  - else when the charset detector (uchardet) takes it for GB 18030 or GB 2312 and at least
//    seven in ten of its double-byte characters are common Chinese ones (the 3,755 common
//    characters of GB 2312, its punctuation, and the Traditional forms the conversion writes);
//  - or, without the detector, when at least nine in ten are among the common Simplified ones
//    and punctuation and one is no frequent Big5 character (A440-C67E), which Big5 text read as
//    GBK never shows.
bool judgedGbk(std::string_view bytes);

} // namespace quarnel
