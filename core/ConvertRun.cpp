#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileServices.h"
#include "Handlers.h"
#include "RunSupport.h"
#include "TraditionalUtf8.h"
#include "Utf8.h"

#include <cstring>
#include <optional>

namespace quarnel {

namespace {

// Converts one picked file, character by character and staying UTF-8, so that no character is
// lost on the way. Nothing is written unless the whole content is UTF-8, the mapping changed
// it, and the file still holds what was read; nor once the window has gone (no outcome then).
std::optional<ConvertOutcome> convertFile(const AppState& state, const Text& path) {
    const Bytes content = readFileBytes(path);
    if (content.empty()) {
        // An empty file is already what the conversion would make of it.
        return isEmptyRegularFile(path) ? ConvertOutcome::NothingToConvert
                                        : ConvertOutcome::CannotRead;
    }
    if (std::memchr(content.data(), 0, content.view().size()) != nullptr) {
        return ConvertOutcome::HoldsZeroByte;
    }
    // A byte-order mark stays where it is; the mapping works on what follows it.
    const std::string_view body = withoutByteOrderMark(content.view());
    if (!isUtf8(body)) {
        return ConvertOutcome::NotUtf8;
    }
    std::string converted = toTraditionalUtf8(body);
    pumpEvents();
    if (converted == body) {
        return ConvertOutcome::NothingToConvert;
    }
    converted.insert(0, content.view().substr(0, content.view().size() - body.size()));
    // Events were let through since the read; another program may have saved the file.
    if (readFileBytes(path) != content) {
        return ConvertOutcome::ChangedMeanwhile;
    }
    if (!keepGoing(state)) {
        return std::nullopt;
    }
    return writeFileBytes(path, Bytes(converted)) ? ConvertOutcome::Rewritten
                                                  : ConvertOutcome::CannotWrite;
}

} // namespace

std::optional<ConvertTally> runConvert(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty()) {
        return std::nullopt;
    }
    ConvertTally tally;
    {
        RunGuard guard(state, view);
        const FileList& list = state.fileList;
        const int32_t n = clearAndWalk(state, view);
        for (int32_t i = 1; i <= n && keepGoing(state) && i <= fileListSize(list); ++i) {
            const Text path = fileListPath(list, i);
            // The boxes are read again for every file, so unticking one takes effect at once.
            for (int row = 0; row < extensionCount && keepGoing(state); ++row) {
                if (!view.extensionChecked(row) || !suffixMatches(extensionTable()[row], path)) {
                    continue;
                }
                std::optional<ConvertOutcome> outcome = convertFile(state, path);
                pumpEvents();
                if (outcome && keepGoing(state)) {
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
    if (keepGoing(state)) {
        view.setStatusMessage(convertSummary(tally));
    }
    return tally;
}

} // namespace quarnel
