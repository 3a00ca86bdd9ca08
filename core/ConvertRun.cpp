#include "ConvertJournal.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileReplace.h"
#include "FolderWalk.h"
#include "Handlers.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "TraditionalUtf8.h"
#include "Utf8.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <variant>

namespace quarnel {

namespace {

// The middle of a conversion: content in, the bytes to write out, or why there are none. It
// goes character by character and stays UTF-8, so that no character is lost on the way; a
// byte-order mark stays where it is. Takes the content by value so that it can be let go as soon
// as it is no longer needed: a large file is then held at most twice or so at any moment.
std::variant<ConvertOutcome, Bytes> convertContent(Bytes content) {
    const std::string_view bytes = content.view();
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        return ConvertOutcome::HoldsZeroByte;
    }
    const std::string_view body = withoutByteOrderMark(bytes);
    if (!isUtf8(body)) {
        return ConvertOutcome::NotUtf8;
    }
    std::string converted = toTraditionalUtf8(body);
    pumpEvents();
    if (converted == body) {
        return ConvertOutcome::NothingToConvert;
    }
    const std::string mark(bytes.substr(0, bytes.size() - body.size()));
    content = Bytes();
    converted.insert(0, mark);
    return Bytes(converted);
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
                                          TreeFolders& folders, WalkReport& report,
                                          ConvertJournal& journal) {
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
            return ConvertOutcome::NothingToConvert;
        }
        const Digest original = sha256(read.bytes.view());
        std::variant<ConvertOutcome, Bytes> converted = convertContent(std::move(read.bytes));
        if (const ConvertOutcome* outcome = std::get_if<ConvertOutcome>(&converted)) {
            return *outcome;
        }
        if (!keepGoing(state)) {
            return std::nullopt;
        }
        const Bytes& encoded = std::get<Bytes>(converted);
        // The original goes into the journal right before it is replaced, or the file is not
        // written.
        const Replacement replacement = replaceFileAt(folder, name, encoded.view(), read.stamp,
                                                      journal.keeperFor(path, original, encoded));
        if (!replacement.temporaryLeft.empty()) {
            ++report.leftoversKept;
            if (report.firstLeftoversKept.size() < namedInReport) {
                const std::string_view p = path.view();
                report.firstLeftoversKept.push_back(Text(
                    std::string(p.substr(0, p.size() - name.size())) + replacement.temporaryLeft));
            }
        }
        if (replacement.result == ReplaceResult::KeptByCaller) {
            switch (journal.lastFailure()) {
            case KeepFailure::CannotKeep:
                return ConvertOutcome::OriginalNotKept;
            case KeepFailure::ChangedMeanwhile:
                return ConvertOutcome::ChangedMeanwhile;
            case KeepFailure::None:
                break;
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
    // Links left by a run killed just before a rename would make this run refuse those files.
    const std::string root = journalRoot();
    releaseStaleLinks(root);
    ConvertJournal journal(root, view.pathText());
    {
        RunGuard guard(state, view, RunKind::Convert);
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
                std::optional<ConvertOutcome> outcome =
                    convertFile(state, path, folders, report, journal);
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
    // A folder that could not be looked at is said to be so, never "0 rewritten".
    const WalkReport& report = walkReport(state.fileList);
    std::string message = startProblemMessage(report);
    if (message.empty()) {
        message =
            conversionFeedback(tally, !keepGoing(state), journal.keptCount(), journal.space());
        const std::string note = walkNote(report);
        message += note.empty() ? "" : "；" + note;
    }
    view.setStatusMessage(message);
    return tally;
}

} // namespace quarnel
