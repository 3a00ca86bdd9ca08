#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileReplace.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "Recoding.h"
#include "RunSupport.h"
#include "Traditional.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <variant>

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

// The middle of a conversion: content in, the bytes to write out, or why there are none. Takes
// the content by value so that it can be let go as soon as it is no longer needed: a large
// file is then held at most twice or so at any moment.
std::variant<ConvertOutcome, Bytes> convertContent(Bytes content) {
    const std::string_view bytes = content.view();
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        return ConvertOutcome::NotText;
    }
    Text decoded = decodeUtf8(content);
    pumpEvents();
    if (decoded.empty()) {
        return whyNotDecoded(bytes);
    }
    if (holdsTagCharacters(bytes)) {
        return ConvertOutcome::OutsideGb2312;
    }
    // The strict round trip gives back what it was given, so a mapping that changed nothing
    // means the file is already what the conversion would make of it.
    content = Bytes();
    Text converted = toTraditional(decoded);
    if (converted == decoded) {
        return ConvertOutcome::AlreadyTraditional;
    }
    decoded = Text();
    Bytes encoded = encodeUtf8(converted);
    if (encoded.empty()) {
        return ConvertOutcome::OutsideGb2312After;
    }
    return encoded;
}

ConvertOutcome outcomeOf(ReadProblem problem) {
    switch (problem) {
    case ReadProblem::TooLarge:
        return ConvertOutcome::TooLarge;
    case ReadProblem::NoMemory:
        return ConvertOutcome::NotEnoughMemory;
    case ReadProblem::ChangedMeanwhile:
        return ConvertOutcome::ChangedMeanwhile;
    default:
        return ConvertOutcome::CannotRead;
    }
}

ConvertOutcome outcomeOf(ReplaceResult result) {
    switch (result) {
    case ReplaceResult::Replaced:
        return ConvertOutcome::Rewritten;
    case ReplaceResult::ChangedMeanwhile:
        return ConvertOutcome::ChangedMeanwhile;
    case ReplaceResult::InUse:
        return ConvertOutcome::CannotWriteInUse;
    case ReplaceResult::OtherHardLinks:
        return ConvertOutcome::CannotWriteHardLinks;
    case ReplaceResult::NoSpace:
        return ConvertOutcome::CannotWriteNoSpace;
    case ReplaceResult::NoPermission:
        return ConvertOutcome::CannotWriteNoPermission;
    case ReplaceResult::ReadOnlyFileSystem:
        return ConvertOutcome::CannotWriteReadOnly;
    case ReplaceResult::NameTooLong:
        return ConvertOutcome::CannotWriteNameTooLong;
    case ReplaceResult::FileFlags:
        return ConvertOutcome::CannotWriteFileFlags;
    case ReplaceResult::AccessNotKept:
        return ConvertOutcome::CannotWriteAccessNotKept;
    default:
        return ConvertOutcome::CannotWrite;
    }
}

// Converts one picked file. Nothing is written unless the whole content went through the
// recoding both ways, the mapping changed it, and the file is still what was read just before
// the rename; nor once the window has gone (no outcome then). The file is opened relative to
// the folder the walk found it in, so a folder swapped for a link since leads nowhere.
std::optional<ConvertOutcome> convertFile(const AppState& state, const Text& path,
                                          TreeFolders& folders, WalkReport& report) {
    try {
        std::string_view name;
        FolderProblem problem = FolderProblem::None;
        const Folder& folder = folders.folderOf(path, name, problem);
        if (!folder.isOpen()) {
            return problem == FolderProblem::Changed ? ConvertOutcome::ChangedMeanwhile
                                                     : ConvertOutcome::CannotRead;
        }
        FileRead read = readFileAt(folder, name);
        if (read.problem != ReadProblem::None) {
            return outcomeOf(read.problem);
        }
        if (read.bytes.empty()) {
            // An empty file is already what the conversion would make of it.
            return ConvertOutcome::AlreadyTraditional;
        }
        std::variant<ConvertOutcome, Bytes> converted = convertContent(std::move(read.bytes));
        if (const ConvertOutcome* outcome = std::get_if<ConvertOutcome>(&converted)) {
            return *outcome;
        }
        if (!keepGoing(state)) {
            return std::nullopt;
        }
        const Replacement replacement =
            replaceFileAt(folder, name, std::get<Bytes>(converted).view(), read.stamp);
        if (!replacement.temporaryLeft.empty()) {
            ++report.leftoversKept;
            if (report.firstLeftoversKept.size() < namedInReport) {
                const std::string_view p = path.view();
                report.firstLeftoversKept.push_back(Text(
                    std::string(p.substr(0, p.size() - name.size())) + replacement.temporaryLeft));
            }
        }
        return outcomeOf(replacement.result);
    } catch (const std::bad_alloc&) {
        // Whatever part of the file's handling ran short, the file is left as it was.
        return ConvertOutcome::NotEnoughMemory;
    }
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
        WalkReport& report = walkReport(state.fileList);
        TreeFolders folders(report.root, report.rootIdentity);
        for (int32_t i = 1; i <= n && keepGoing(state) && i <= fileListSize(list); ++i) {
            const Text path = fileListPath(list, i);
            // The boxes are read again for every file, so unticking one takes effect at once.
            for (int row = 0; row < extensionCount && keepGoing(state); ++row) {
                if (!view.extensionChecked(row) || !suffixMatches(extensionTable()[row], path)) {
                    continue;
                }
                std::optional<ConvertOutcome> outcome = convertFile(state, path, folders, report);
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
        // A folder that could not be looked at is said to be so, never "0 rewritten".
        const WalkReport& report = walkReport(state.fileList);
        std::string message = startProblemMessage(report);
        if (message.empty()) {
            message = convertSummary(tally);
            const std::string note = walkNote(report);
            message += note.empty() ? "" : "；" + note;
        }
        view.setStatusMessage(message);
    }
    return tally;
}

} // namespace quarnel
