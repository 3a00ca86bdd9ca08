#include "ConvertJournal.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "Handlers.h"
#include "Recoding.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "Traditional.h"

#include <cstring>
#include <optional>

namespace quarnel {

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
// the window has gone (no outcome then). The original goes into the journal right before it
// is replaced, or the file is not written.
std::optional<ConvertOutcome> convertFile(const AppState& state, const Text& path,
                                          ConvertJournal& journal) {
    const Bytes content = readFileBytes(path);
    if (content.empty()) {
        // An empty file is already what the conversion would make of it.
        return isEmptyRegularFile(path) ? ConvertOutcome::AlreadyTraditional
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
    if (!keepGoing(state)) {
        return std::nullopt;
    }
    if (replaceFileBytes(path, encoded, journal.keeperFor(path, content, encoded))) {
        return ConvertOutcome::Rewritten;
    }
    switch (journal.lastFailure()) {
    case KeepFailure::CannotKeep:
        return ConvertOutcome::OriginalNotKept;
    case KeepFailure::ChangedMeanwhile:
        return ConvertOutcome::ChangedMeanwhile;
    case KeepFailure::None:
        break;
    }
    return ConvertOutcome::CannotWrite;
}

} // namespace

std::optional<ConvertTally> runConvert(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty()) {
        return std::nullopt;
    }
    ConvertTally tally;
    // Links left by a run killed just before a rename would make this run refuse those files.
    const std::string root = journalRoot();
    releaseStaleLinks(root);
    ConvertJournal journal(root, view.pathText());
    {
        RunGuard guard(state, view, RunKind::Convert);
        const FileList& list = state.fileList;
        const int32_t n = clearAndWalk(state, view);
        for (int32_t i = 1; i <= n && keepGoing(state) && i <= fileListSize(list); ++i) {
            const Text path = fileListPath(list, i);
            // The boxes are read again for every file, so unticking one takes effect at once.
            for (int row = 0; row < extensionCount && keepGoing(state); ++row) {
                if (!view.extensionChecked(row) || !suffixMatches(extensionTable()[row], path)) {
                    continue;
                }
                std::optional<ConvertOutcome> outcome = convertFile(state, path, journal);
                pumpEvents();
                // Listed even when a stop came meanwhile: the list keeps what was done.
                if (outcome) {
                    ++tally[*outcome];
                    view.listConverted(path, *outcome);
                }
            }
            if (keepGoing(state)) {
                view.setProgress(progressPosition(i, fileListSize(list)));
                pumpEvents();
            }
        }
    }
    view.setStatusMessage(
        conversionFeedback(tally, !keepGoing(state), journal.keptCount(), journal.space()));
    return tally;
}

} // namespace quarnel
