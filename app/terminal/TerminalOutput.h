#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// Where the command puts what it finds and what it says: results on standard output, each
// followed by the separator; words, and a progress line while standard error is a terminal,
// on standard error. Results are written in large blocks, or one at a time when standard output
// is a terminal, so that a reader of a pipe gets whole results and a user sees each at once.
class TerminalOutput {
public:
    TerminalOutput(char separator, bool showsProgress);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // One result and the separator; false once standard output takes no more (a closed pipe,
    // a full disk).
    bool result(std::string_view bytes);
    // Bytes as they are, with no separator.
    bool raw(std::string_view bytes);
    // "label percent%" in place of the last progress line; nothing unless it shows progress.
    void progress(std::string_view label, int32_t percent);
    // Takes the progress line away, so that the terminal is left as it was.
    void endProgress();
    // One line on standard error, "quarnel: " first, the progress line taken away before.
    void say(std::string_view line);
    // Everything held back written out; false when standard output failed at any time.
    bool flush();
    bool failed() const { return failed_; }

private:
    bool writeOut(std::string_view bytes);

    std::string pending_;
    char separator_;
    bool showsProgress_;
    bool outIsTerminal_;
    bool progressShown_ = false;
    int32_t lastPercent_ = -1;
    std::string lastLabel_;
    bool failed_ = false;
};

// Whether standard error is a terminal, where a progress line belongs.
bool standardErrorIsTerminal();

} // namespace quarnel
