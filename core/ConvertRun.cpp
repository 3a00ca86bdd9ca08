#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileList.h"
#include "FileServices.h"
#include "Recoding.h"
#include "RunSupport.h"
#include "Runs.h"
#include "Traditional.h"

#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Why content could not be decoded whole; decodeUtf8 itself only says that it failed.
ConvertOutcome whyNotDecoded(std::string_view content) {
    if (content.starts_with(byteOrderMark) || !isUtf8(content)) {
        return ConvertOutcome::NotUtf8;
    }
    return ConvertOutcome::OutsideGb2312;
}

// Tag characters (U+E0000-U+E007F) pass the decoding by being dropped, so writing back would
// lose them silently.
bool holdsTagCharacters(std::string_view content) {
    return content.find("\xF3\xA0\x80") != std::string_view::npos ||
           content.find("\xF3\xA0\x81") != std::string_view::npos;
}

// Converts one picked file. Nothing is written unless the whole content went through the
// recoding both ways, the mapping changed it, and the file still holds what was read; nor once
// the window has gone (no outcome then).
std::optional<ConvertOutcome> convertFile(const Text& path, RunView& view) {
    const Bytes content = readFileBytes(path);
    if (content.empty()) {
        // An empty file is already what the conversion would make of it.
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0
                   ? ConvertOutcome::AlreadyTraditional
                   : ConvertOutcome::CannotRead;
    }
    if (std::memchr(content.data(), 0, content.view().size()) != nullptr) {
        return ConvertOutcome::NotText;
    }
    const Text decoded = decodeUtf8(content);
    pumpEvents();
    if (decoded.empty()) {
        return whyNotDecoded(content.view());
    }
    if (holdsTagCharacters(content.view())) {
        return ConvertOutcome::OutsideGb2312;
    }
    const Bytes encoded = encodeUtf8(toTraditional(decoded));
    if (encoded.empty()) {
        return ConvertOutcome::OutsideGb2312After;
    }
    if (encoded == content) {
        return ConvertOutcome::AlreadyTraditional;
    }
    // Events were let through since the read; another program may have saved the file.
    if (readFileBytes(path) != content) {
        return ConvertOutcome::ChangedMeanwhile;
    }
    if (!view.keepGoing()) {
        return std::nullopt;
    }
    return writeFileBytes(path, encoded) ? ConvertOutcome::Rewritten : ConvertOutcome::CannotWrite;
}

} // namespace

std::optional<ConvertTally> runConvert(RunView& view) {
    if (isRunInProgress() || view.pathText().empty()) {
        return std::nullopt;
    }
    ConvertTally tally;
    RunGuard guard;
    const int32_t n = clearAndWalk(view);
    for (int32_t i = 1; i <= n && view.keepGoing() && i <= fileListSize(); ++i) {
        const Text path = fileListPath(i);
        // The boxes are read again for every file, so unticking one takes effect at once.
        for (int row = 0; row < extensionCount && view.keepGoing(); ++row) {
            if (!view.extensionChecked(row) || !suffixMatches(extensionTable()[row], path)) {
                continue;
            }
            std::optional<ConvertOutcome> outcome = convertFile(path, view);
            pumpEvents();
            if (outcome && view.keepGoing()) {
                ++tally[*outcome];
                view.listConverted(path, *outcome);
            }
        }
        if (view.keepGoing()) {
            view.setProgress(progressPosition(i, fileListSize()));
            pumpEvents();
        }
    }
    return tally;
}
