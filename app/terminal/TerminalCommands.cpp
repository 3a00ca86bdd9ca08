/*
 * Runs the search, convert, undo and trad subcommands and turns what happened into an exit status.
 * Each function builds an AppState, a TerminalOutput and a TerminalFormView, and passes state and
 * view to a handler while a StopOnInterrupt lives. Search, convert and undo make one such call,
 * then flush the results and say what is left to tell; trad repeats the call for as long as
 * standard input brings lines. state.stopRequested links the signal handler to the run: askToStop
 * sets it, and the functions read it to tell a stopped run from a finished one.
 */
#include "TerminalCommands.h"

#include "FolderWalk.h"
#include "Handlers.h"
#include "JournalStore.h"
#include "RunFeedback.h"
#include "TerminalFormView.h"
#include "TerminalOutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

namespace quarnel {

namespace {

// The state of the run under way, for Ctrl+C; a lock-free atomic is safe to set from a signal.
std::atomic<bool>* stopFlag = nullptr;

// The test for null covers a signal that arrives while no StopOnInterrupt lives. C linkage is what
// a C callback such as sa_handler calls for.
extern "C" void askToStop(int) {
    if (stopFlag != nullptr) {
        *stopFlag = true;
    }
}

// While it lives, the first Ctrl+C stops the run after the current file, as the window's 停止
// does, and a second one ends the process at once. A reader that goes away (a closed pipe) is
// seen as a failed write, so that a conversion ends its file and its journal cleanly.
class StopOnInterrupt {
public:
    // The pointer is set before the handler is installed, so that the first signal already finds
    // its flag. state has to outlive this object, and only one may live at a time, because they
    // would share stopFlag.
    explicit StopOnInterrupt(AppState& state) {
        stopFlag = &state.stopRequested;
        struct sigaction action {};
        action.sa_handler = askToStop;
        // SA_RESETHAND puts the default action back as the handler is entered, which is why a
        // second Ctrl+C ends the process. SA_RESTART is left out, so a blocked read comes back
        // with EINTR and tradFromTerminal can notice the stop.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
        // The destructor does not undo this, so a write to a closed pipe after the run, as in a
        // later flush, still fails with an error instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~StopOnInterrupt() {
        // The old handler comes back before the pointer is cleared. The other way round, a Ctrl+C
        // between the two steps would reach askToStop, find null and be lost.
        sigaction(SIGINT, &previous_, nullptr);
        stopFlag = nullptr;
    }
    // A copy would restore the handler a second time and clear stopFlag while the other object
    // still needs it.
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

private:
    struct sigaction previous_ {};
};

// For a report whose startProblem is not None; a kind without a case of its own gets the general
// words.
std::string folderProblemInEnglish(const WalkReport& report) {
    std::string words;
    switch (report.startProblem) {
    case FolderProblem::Missing:
        words = "no such folder";
        break;
    case FolderProblem::NotAFolder:
        words = "not a folder";
        break;
    case FolderProblem::NoAccess:
        words = "cannot read the folder (permission denied)";
        break;
    case FolderProblem::PseudoFileSystem:
        words = "a pseudo file system (proc, sysfs ...), not looked at";
        break;
    default:
        words = "cannot read the folder";
        break;
    }
    return report.root.str() + ": " + words;
}

// Joins the clauses that apply with "; ". Two unreadable folders named a and b and one excluded
// folder give "2 folders could not be read: a, b; 1 excluded folders passed over". An empty result
// means there is nothing to tell.
std::string walkNoteInEnglish(const WalkReport& report) {
    std::string note;
    auto add = [&](const std::string& part, const std::vector<Text>& named) {
        note += note.empty() ? "" : "; ";
        note += part;
        for (size_t k = 0; k < named.size(); ++k) {
            note += k == 0 ? ": " : ", ";
            note += named[k].view();
        }
    };
    if (report.unreadableFolders > 0) {
        add(std::to_string(report.unreadableFolders) + " folders could not be read",
            report.firstUnreadable);
    }
    if (report.leftoversRemoved > 0) {
        add(std::to_string(report.leftoversRemoved) + " temporary files left behind were removed",
            {});
    }
    if (report.leftoversKept > 0) {
        add(std::to_string(report.leftoversKept) +
                " temporary files left behind could not be removed",
            report.firstLeftoversKept);
    }
    if (report.excludedFolders > 0) {
        add(std::to_string(report.excludedFolders) + " excluded folders passed over", {});
    }
    if (report.filesWithoutMemory > 0) {
        add(std::to_string(report.filesWithoutMemory) + " files not looked at: not enough memory",
            {});
    }
    if (report.filesUnread > 0) {
        add(std::to_string(report.filesUnread) + " files could not be read", {});
    }
    return note;
}

// Says what the walk could not look at. Gives whether that is an error: a start folder that
// could not be looked at, or files or folders inside it that could not be.
bool tellWalk(const AppState& state, TerminalOutput& output, Language language) {
    const WalkReport& report = walkReport(state.fileList);
    if (report.startProblem != FolderProblem::None) {
        output.say(language == Language::English ? folderProblemInEnglish(report)
                                                 : startProblemMessage(report));
        return true;
    }
    std::string note = language == Language::English ? walkNoteInEnglish(report) : walkNote(report);
    // The Chinese note gets the unread files added here; walkNoteInEnglish has a clause for them
    // already.
    if (language != Language::English && report.filesUnread > 0) {
        note += (note.empty() ? "" : "；") + std::to_string(report.filesUnread) + " 个文件无法读取";
    }
    if (!note.empty()) {
        output.say(note);
    }
    // Excluded folders and leftovers that were removed are mentioned in the note but do not make
    // the run an error.
    return report.unreadableFolders > 0 || report.leftoversKept > 0 ||
           report.filesWithoutMemory > 0 || report.filesUnread > 0;
}

// Whether an outcome is the machine's failure rather than what the file is: the file should
// have been converted and could not be.
bool isFailure(ConvertOutcome outcome) {
    switch (outcome) {
    case ConvertOutcome::Rewritten:
    case ConvertOutcome::RewrittenInGbk:
    case ConvertOutcome::WouldRewrite:
    case ConvertOutcome::NothingToConvert:
    case ConvertOutcome::NotUtf8:
    case ConvertOutcome::NotUtf8NorGbk:
    case ConvertOutcome::HoldsZeroByte:
    case ConvertOutcome::TooLarge:
    case ConvertOutcome::LeftoverRemoved:
        return false;
    // The harmless outcomes are the ones listed, so an outcome added later counts as a failure
    // until it gets a case above.
    default:
        return true;
    }
}

// Files rewritten, in UTF-8 or back in GBK.
int32_t rewrittenOf(const ConvertTally& tally) {
    return tally[ConvertOutcome::Rewritten] + tally[ConvertOutcome::RewrittenInGbk];
}

// Of the files rewritten (or to be), those written back in GBK, in English; empty for none.
std::string gbkInEnglish(int32_t inGbk) {
    return inGbk > 0 ? std::to_string(inGbk) + " of them GBK files, written back in GBK" : "";
}

// The files left unchanged and why, in English.
std::string unchangedInEnglish(const ConvertTally& tally) {
    int32_t unchanged = 0;
    std::string reasons;
    for (size_t k = 0; k < convertOutcomeCount; ++k) {
        const auto outcome = static_cast<ConvertOutcome>(k);
        if (!isLeftUnchanged(outcome) || tally[outcome] == 0) {
            continue;
        }
        unchanged += tally[outcome];
        std::string_view name = outcomeInfo(outcome).name;
        // "unchanged:" is ten characters long and would repeat what the sentence says; a name
        // without it loses nothing. Counts of 3 and 2 under names X and Y read "5 left unchanged
        // (X 3, Y 2)".
        name.remove_prefix(name.starts_with("unchanged:") ? 10 : 0);
        reasons += reasons.empty() ? "" : ", ";
        reasons += std::string(name) + " " + std::to_string(tally[outcome]);
    }
    std::string part = std::to_string(tally[ConvertOutcome::NothingToConvert]) +
                       " with nothing to convert, " + std::to_string(unchanged) + " left unchanged";
    if (!reasons.empty()) {
        part += " (" + reasons + ")";
    }
    return part;
}

// The GBK files are part of the total, not added to it: 5 Rewritten and 2 RewrittenInGbk read "7
// files rewritten (2 of them GBK files, written back in GBK)".
std::string convertSummaryInEnglish(const ConvertTally& tally, bool stopped) {
    const std::string gbk = gbkInEnglish(tally[ConvertOutcome::RewrittenInGbk]);
    return std::string(stopped ? "conversion stopped" : "conversion done") + ": " +
           std::to_string(rewrittenOf(tally)) + " files rewritten" +
           (gbk.empty() ? "" : " (" + gbk + ")") + ", " + unchangedInEnglish(tally);
}

std::string dryRunSummaryInEnglish(const ConvertTally& tally, int64_t changedCharacters,
                                   bool stopped) {
    // Taken from a field of the tally, whereas convertSummaryInEnglish has an outcome for it.
    const std::string gbk = gbkInEnglish(tally.wouldRewriteInGbk);
    return std::string(stopped ? "dry run stopped" : "dry run") + ": " +
           std::to_string(tally[ConvertOutcome::WouldRewrite]) + " files would be rewritten (" +
           std::to_string(changedCharacters) + " characters changed" +
           (gbk.empty() ? "" : "; " + gbk) + "), " + unchangedInEnglish(tally) +
           "; nothing was written";
}

std::string undoSummaryInEnglish(const UndoTally& tally, bool stopped) {
    int32_t left = 0;
    std::string reasons;
    for (size_t k = 0; k < undoOutcomeCount; ++k) {
        const auto outcome = static_cast<UndoOutcome>(k);
        // Skips files that are back to their original, so left and the reasons cover just the
        // others.
        if (isBackToOriginal(outcome) || tally[outcome] == 0) {
            continue;
        }
        left += tally[outcome];
        std::string_view name = undoOutcomeInfo(outcome).name;
        name.remove_prefix(name.starts_with("unchanged:") ? 10 : 0);
        reasons += reasons.empty() ? "" : ", ";
        reasons += std::string(name) + " " + std::to_string(tally[outcome]);
    }
    std::string summary = std::string(stopped ? "undo stopped" : "undo done") + ": " +
                          std::to_string(tally[UndoOutcome::Restored]) + " files restored, " +
                          std::to_string(tally[UndoOutcome::AlreadyOriginal]) +
                          " already original, " + std::to_string(left) + " left as they are";
    if (!reasons.empty()) {
        summary += " (" + reasons + ")";
    }
    return summary;
}

} // namespace

int searchFromTerminal(const CommandLine& line, Language language) {
    AppState state;
    TerminalOutput output(line.nulSeparated ? '\0' : '\n', standardErrorIsTerminal());
    TerminalFormView view(state, line.choices, output, language);
    {
        // The inner block ends the guard before the flush and the messages, so that Ctrl+C there
        // acts as it did before the run.
        StopOnInterrupt interrupt(state);
        runSearch(state, view);
    }
    // A stop that goes with a failed output is not taken as the user's: the flush below then
    // decides the status.
    const bool interrupted = state.stopRequested && !output.failed();
    if (!output.flush()) {
        return troubleStatus;
    }
    // parseSubcommand refuses an empty TEXT, so an empty text here is not what the user typed. The
    // walk's notes are skipped in this case.
    if (!view.utf8Checked() && !view.autoEncodingChecked() && view.searchText().empty()) {
        // The window's own words: the text cannot be in a GBK file.
        output.say(language == Language::English
                       ? "the text holds characters that GBK lacks, so no GBK file holds it; "
                         "search UTF-8 files with --utf8"
                       : view.statusMessage());
        return nothingStatus;
    }
    const bool trouble = tellWalk(state, output, language);
    if (interrupted) {
        return interruptedStatus;
    }
    // Trouble outranks a find: a search that lists files but could not read one folder still ends
    // with troubleStatus.
    return trouble ? troubleStatus : view.foundCount() > 0 ? doneStatus : nothingStatus;
}

int convertFromTerminal(const CommandLine& line, Language language) {
    AppState state;
    TerminalOutput output(line.nulSeparated ? '\0' : '\n', standardErrorIsTerminal());
    TerminalFormView view(state, line.choices, output, language);
    std::optional<ConvertTally> tally;
    {
        StopOnInterrupt interrupt(state);
        tally = runConvert(state, view);
    }
    const bool stopped = state.stopRequested;
    const bool outputFailed = !output.flush();
    // tellWalk stands first in the ||, so that its notes are given even when the output has
    // failed.
    bool trouble = tellWalk(state, output, language) || outputFailed;
    // Without a tally or a usable start folder there is nothing to sum up.
    if (!tally || walkReport(state.fileList).startProblem != FolderProblem::None) {
        return troubleStatus;
    }
    const bool dryRun = view.previewFirstChecked();
    const int64_t changed = state.dryRun ? state.dryRun->changedCharacters : 0;
    std::string summary;
    if (dryRun) {
        summary = language == Language::English
                      ? dryRunSummaryInEnglish(*tally, changed, stopped)
                      : dryRunFeedback(*tally, changed, stopped, view.conversionVariant(), false);
    } else {
        summary = language == Language::English ? convertSummaryInEnglish(*tally, stopped)
                                                : convertSummary(*tally);
    }
    // convertSummary is not told about the stop, so its opening words are swapped here. This
    // relies on the summary starting with exactly those words, since the cut is made by their
    // length in bytes.
    if (language == Language::Chinese && stopped && !dryRun) {
        summary.replace(0, std::string_view("转换完成").size(), "转换已停止");
    }
    // The hint about undo makes sense only when a file was really rewritten. An empty journal root
    // means there was no place to keep the originals.
    if (rewrittenOf(*tally) > 0) {
        summary +=
            journalRootPath().empty()
                ? Words{"；未保存撤销记录（未设置 HOME 或 XDG_STATE_HOME），这次转换无法撤销",
                        "; no undo record was kept (neither HOME nor XDG_STATE_HOME is "
                        "set), so this conversion cannot be undone"}
                      .in(language)
                : Words{"；可用 quarnel undo 撤销", "; quarnel undo puts the originals back"}.in(
                      language);
    }
    bool anyPicked = false;
    for (size_t k = 0; k < convertOutcomeCount; ++k) {
        // One failed file is enough to make the whole run an error, however many were rewritten.
        trouble = trouble || (tally->counts[k] > 0 && isFailure(static_cast<ConvertOutcome>(k)));
        anyPicked = anyPicked || tally->counts[k] > 0;
    }
    output.say(summary);
    // Explains an empty run when --ext ticked nothing. If --more-ext led to files, they have been
    // counted and the hint is left out.
    if (!anyPicked && !std::any_of(line.choices.ticked.begin(), line.choices.ticked.end(),
                                   [](bool ticked) { return ticked; })) {
        output.say(Words{"没有指定扩展名，没有转换任何文件；用 --ext 指定，如 --ext .htm,.txt",
                         "no extension given, so no file was converted; name them with --ext, "
                         "for example --ext .htm,.txt"}
                       .in(language));
    }
    // A stop by the user outranks other trouble, but not output that could not be written.
    if (stopped && !outputFailed) {
        return interruptedStatus;
    }
    const int32_t done = rewrittenOf(*tally) + (*tally)[ConvertOutcome::WouldRewrite];
    return trouble ? troubleStatus : done > 0 ? doneStatus : nothingStatus;
}

int undoFromTerminal(const CommandLine& line, Language language) {
    AppState state;
    TerminalOutput output(line.nulSeparated ? '\0' : '\n', standardErrorIsTerminal());
    TerminalFormView view(state, line.choices, output, language);
    {
        StopOnInterrupt interrupt(state);
        undoLastConversion(state, view);
    }
    const bool stopped = state.stopRequested;
    const bool outputFailed = !output.flush();
    const UndoTally& tally = view.undoTally();
    // The English text is chosen by comparing the handler's Chinese message word for word, so a
    // change to that message has to be made here as well.
    if (view.undoneCount() == 0) {
        // Nothing to undo, or the last conversion undone already: the handler said which.
        output.say(language == Language::English ? (view.statusMessage() == "上次转换已经撤销"
                                                        ? "the last conversion is undone already"
                                                        : "no conversion to undo")
                                                 : view.statusMessage());
        return outputFailed ? troubleStatus : nothingStatus;
    }
    output.say(language == Language::English ? undoSummaryInEnglish(tally, stopped)
                                             : view.statusMessage());
    if (stopped && !outputFailed) {
        return interruptedStatus;
    }
    // Files left alone for other reasons appear in the summary but do not change the status.
    const bool trouble =
        outputFailed || tally[UndoOutcome::CannotWrite] > 0 || tally[UndoOutcome::OriginalLost] > 0;
    return trouble ? troubleStatus : doneStatus;
}

int tradFromTerminal(const CommandLine& line, Language language) {
    AppState state;
    // Always a line break, since optionRules does not allow -0 with trad.
    TerminalOutput output('\n', false);
    TerminalFormView view(state, line.choices, output, language);
    // Lives for the whole function, because reading and converting take turns until the input
    // ends.
    StopOnInterrupt interrupt(state);
    // Line by line as it comes, so that a pipe streams and a user typing sees each line: the
    // clipboard tool is handed whole lines only, and no phrase spans a line break.
    std::string pending;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // A signal that did not ask for a stop just means reading again. After Ctrl+C the function
        // returns instead, and an unfinished line in pending is dropped.
        if (n < 0 && errno == EINTR && !state.stopRequested) {
            continue;
        }
        if (n < 0 && state.stopRequested) {
            return interruptedStatus;
        }
        if (n < 0) {
            output.say(Words{"无法读取标准输入", "cannot read standard input"}.in(language));
            return troubleStatus;
        }
        // A read may end in the middle of a line or of a UTF-8 character. The byte of a line break
        // never occurs inside such a character, so cutting there keeps characters whole.
        pending.append(chunk, static_cast<size_t>(n));
        // rfind gives npos without a line break, and npos + 1 is 0.
        const size_t end = n == 0 ? pending.size() : pending.rfind('\n') + 1;
        if (end > 0) {
            view.setPasteInput(pending.substr(0, end));
            directConvert(state, view);
            pending.erase(0, end);
            // Flushed in each round, so that a reader sees the lines at once and a closed pipe
            // ends the loop.
            if (!output.flush()) {
                return troubleStatus;
            }
        }
        // Tested last, so that a final line without a line break is converted before the function
        // returns.
        if (n == 0) {
            return doneStatus;
        }
    }
}

} // namespace quarnel
