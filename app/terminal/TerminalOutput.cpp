/*
 * Keeps two streams in order: results gather in pending_ and reach standard output through flush,
 * while progress and messages go straight to standard error. Before a message, or a result shown
 * on a terminal, the progress line is wiped so that the texts do not mix. A failed write to
 * standard output is remembered in failed_ and stops all later ones.
 */
#include "TerminalOutput.h"

#include <cerrno>
#include <unistd.h>

namespace quarnel {

namespace {

constexpr size_t blockBytes = size_t{1} << 16;
// Back to the line's start, and the line wiped.
constexpr std::string_view wipeLine = "\r\033[K";

// Gives up silently on failure, as nothing here depends on standard error.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, or the loop could spin forever without progress.
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

TerminalOutput::TerminalOutput(char separator, bool showsProgress)
    : separator_(separator), showsProgress_(showsProgress),
      outIsTerminal_(::isatty(STDOUT_FILENO) == 1) {}

TerminalOutput::~TerminalOutput() {
    endProgress();
    // The last partial block goes out here at the latest, but its result is lost; call flush first
    // to learn of a failure.
    flush();
}

bool TerminalOutput::writeOut(std::string_view bytes) {
    while (!failed_ && !bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed_ = true;
            break;
        }
        // A write may take only part: of 10 bytes with 4 taken, the next round sends the other 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return !failed_;
}

bool TerminalOutput::result(std::string_view bytes) {
    pending_.append(bytes);
    pending_.push_back(separator_);
    if (outIsTerminal_) {
        // Both on one screen: the result goes above the progress line, which comes back with
        // the next progress.
        endProgress();
        return flush();
    }
    // With 65535 bytes pending this returns true with nothing written; at 65536 the block is
    // flushed.
    return pending_.size() < blockBytes || flush();
}

bool TerminalOutput::raw(std::string_view bytes) {
    pending_.append(bytes);
    return (!outIsTerminal_ && pending_.size() < blockBytes) || flush();
}

bool TerminalOutput::flush() {
    const bool written = writeOut(pending_);
    // Cleared even after a failure, so unwritten results are dropped and not sent again.
    pending_.clear();
    return written;
}

void TerminalOutput::progress(std::string_view label, int32_t percent) {
    // A repeated label and percentage are not redrawn unless endProgress has wiped the line since.
    if (!showsProgress_ || (progressShown_ && percent == lastPercent_ && label == lastLabel_)) {
        return;
    }
    lastPercent_ = percent;
    lastLabel_ = label;
    progressShown_ = true;
    std::string line(wipeLine);
    line += "quarnel: ";
    line += label;
    line += ' ';
    line += std::to_string(percent);
    line += '%';
    writeAll(STDERR_FILENO, line);
}

void TerminalOutput::endProgress() {
    if (progressShown_) {
        writeAll(STDERR_FILENO, wipeLine);
        progressShown_ = false;
    }
}

void TerminalOutput::say(std::string_view line) {
    endProgress();
    // What went to standard output before comes first on a screen both share.
    flush();
    std::string text = "quarnel: ";
    text += line;
    text += '\n';
    writeAll(STDERR_FILENO, text);
}

} // namespace quarnel
