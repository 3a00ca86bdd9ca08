#include "ByteBuffer.h"
#include "ConvertFile.h"
#include "ConvertJournal.h"
#include "ConvertWriter.h"
#include "EventPump.h"
#include "ExtensionTable.h"
#include "FileReplace.h"
#include "FolderWalk.h"
#include "GbkConversion.h"
#include "Handlers.h"
#include "OrderedScan.h"
#include "RunBudget.h"
#include "RunFeedback.h"
#include "RunSupport.h"
#include "TraditionalConversion.h"
#include "Utf8.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>

namespace quarnel {

namespace {

// Files a worker converts in one go, and how many such chunks may be done ahead of the window.
constexpr int32_t filesPerChunk = 8;
constexpr int chunksAheadPerWorker = 2;
// What a worker holds at a time beside its thread: its chunks' files, read and converted, most
// of them small.
constexpr size_t workerBytes = size_t{8} << 20;
// The writer's, which the workers leave room for.
constexpr int writerThreads = 2;

// The middle of a conversion: content in, the bytes to write out, or why there are none. It
// stays UTF-8, so that no character is lost on the way, and converts by the chosen variant; a
// byte-order mark stays where it is. A failure of the phrase library writes nothing. Takes the
// content by value so that it can be let go as soon as it is no longer needed: a large file is
// then held at most twice or so at any moment.
struct ConvertedContent {
    std::string bytes;
    int32_t changedCharacters = 0;
};
std::variant<ConvertOutcome, ConvertedContent> convertContent(Bytes content,
                                                              ConversionVariant variant) {
    const std::string_view bytes = content.view();
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        return ConvertOutcome::HoldsZeroByte;
    }
    const std::string_view body = withoutByteOrderMark(bytes);
    if (!isUtf8(body)) {
        return ConvertOutcome::NotUtf8;
    }
    std::optional<CountedText> made = convertTraditionalCounted(body, variant);
    if (!made) {
        return ConvertOutcome::ConversionFailed;
    }
    std::string converted = std::move(made->text);
    if (converted == body) {
        return ConvertOutcome::NothingToConvert;
    }
    const std::string mark(bytes.substr(0, bytes.size() - body.size()));
    content = Bytes();
    converted.insert(0, mark);
    return ConvertedContent{std::move(converted), static_cast<int32_t>(made->changedCharacters)};
}

ConvertOutcome outcomeOf(ReadProblem problem) {
    switch (problem) {
    case ReadProblem::TooLarge:
        return ConvertOutcome::TooLarge;
    case ReadProblem::NoMemory:
        return ConvertOutcome::NotEnoughMemory;
    case ReadProblem::Shortage:
        return ConvertOutcome::CannotRead;
    case ReadProblem::ChangedMeanwhile:
        return ConvertOutcome::ChangedMeanwhile;
    default:
        return ConvertOutcome::CannotRead;
    }
}

// Converts a file that is not UTF-8 as GBK, when GBK files are converted too: the converted bytes
// and the characters they change, or the outcome; noted in prepared.
std::variant<ConvertOutcome, ConvertedContent>
convertInGbk(std::string_view bytes, ConversionVariant variant, PreparedFile& prepared) {
    std::variant<ConvertOutcome, GbkConverted> converted = convertGbkFile(bytes, variant);
    if (GbkConverted* done = std::get_if<GbkConverted>(&converted)) {
        prepared.inGbk = true;
        prepared.kept = done->kept;
        return ConvertedContent{std::move(done->bytes), done->changed};
    }
    return std::get<ConvertOutcome>(converted);
}

} // namespace

PreparedFile prepareFile(const Text& path, TreeFolders& folders, ConversionVariant variant,
                         bool gbk, Preparing preparing) {
    PreparedFile prepared;
    prepared.picked = true;
    try {
        std::string_view name;
        FolderProblem problem = FolderProblem::None;
        const Folder& folder = folders.folderOf(path, name, problem);
        if (!folder.isOpen()) {
            prepared.again = problem == FolderProblem::Shortage;
            prepared.outcome = problem == FolderProblem::Changed ? ConvertOutcome::ChangedMeanwhile
                                                                 : ConvertOutcome::CannotRead;
            return prepared;
        }
        // A dry run holds the file open to foresee what its replacement would meet.
        Descriptor opened;
        FileRead read =
            readFileAt(folder, name, preparing == Preparing::DryRun ? &opened : nullptr);
        if (read.problem != ReadProblem::None) {
            prepared.again =
                read.problem == ReadProblem::Shortage || read.problem == ReadProblem::NoMemory;
            prepared.outcome = outcomeOf(read.problem);
            return prepared;
        }
        if (read.bytes.empty()) {
            // An empty file is already what the conversion would make of it.
            prepared.outcome = ConvertOutcome::NothingToConvert;
            return prepared;
        }
        prepared.stamp = read.stamp;
        prepared.original = sha256(read.bytes.view());
        std::variant<ConvertOutcome, ConvertedContent> converted =
            gbk && !isUtf8(withoutByteOrderMark(read.bytes.view()))
                ? convertInGbk(read.bytes.view(), variant, prepared)
                : convertContent(std::move(read.bytes), variant);
        if (const ConvertOutcome* outcome = std::get_if<ConvertOutcome>(&converted)) {
            prepared.outcome = *outcome;
            return prepared;
        }
        ConvertedContent& made = std::get<ConvertedContent>(converted);
        prepared.changedCharacters = made.changedCharacters;
        if (preparing == Preparing::DryRun) {
            const ReplaceResult foreseen = foreseeReplacement(folder, opened, read.stamp);
            prepared.outcome = foreseen == ReplaceResult::Replaced ? ConvertOutcome::WouldRewrite
                                                                   : outcomeOf(foreseen);
            return prepared;
        }
        prepared.converted = std::move(made.bytes);
        prepared.record = journalRecordFor(path, prepared.original, prepared.converted);
    } catch (const std::bad_alloc&) {
        // Whatever part of the file's handling ran short, the file is left as it was.
        prepared.converted = std::string();
        prepared.record = JournalRecord();
        prepared.inGbk = false;
        prepared.kept = 0;
        prepared.outcome = ConvertOutcome::NotEnoughMemory;
        prepared.again = true;
    }
    if (prepared.again) {
        runBudget().refused(prepared.outcome == ConvertOutcome::NotEnoughMemory
                                ? Shortage::Memory
                                : Shortage::Descriptors);
    }
    return prepared;
}

namespace {

// Loads the library's data for a choice beside the window, while the run walks: on a core shared
// with other work it would hold the window for a tenth of a second. Where its thread could not
// get the memory (a limit on the address space leaves a new thread little), it loads here after
// all: the workers need it before they start.
class LibraryLoading {
public:
    explicit LibraryLoading(ConversionVariant variant)
        : variant_(variant), aside_([variant] { prepareConversion(variant); }) {}

    void finish() {
        try {
            aside_.finish();
        } catch (const std::bad_alloc&) {
            prepareConversion(variant_);
        }
    }

private:
    const ConversionVariant variant_;
    AsideWork aside_;
};

// How many workers the run's memory allows beside `besides` threads of the run's own.
int workersBeside(int besides) {
    return std::max(0, runBudget().threads(scanWorkerCount() + besides, workerBytes) - besides);
}

// The workers' side: reads and converts the files that the boxes picked as the run began (or,
// for an apply, the dry run's files, whatever the boxes say), on every core, each worker through
// folders of its own, opened on its own thread in a descriptor table of its own and let go there
// (workerDone), so that the window's table keeps its room. Writes nothing and lets no events
// through.
class ConvertWorkers {
public:
    ConvertWorkers(const FileList& list, const WalkReport& report, const SuffixPick& pick,
                   ConversionVariant variant, bool gbk, Preparing preparing, int workers,
                   const DryRun* applying = nullptr)
        : list_(list), report_(report), pick_(pick), variant_(variant), gbk_(gbk),
          preparing_(preparing), applying_(applying), workers_(workers),
          folders_(static_cast<size_t>(workers) + 1) {}

    void operator()(int worker, int32_t first, int32_t count, std::vector<PreparedFile>& out) {
        out.resize(static_cast<size_t>(count));
        std::unique_ptr<TreeFolders>& folders = folders_[static_cast<size_t>(worker)];
        for (int32_t k = 0; k < count; ++k) {
            PreparedFile& prepared = out[static_cast<size_t>(k)];
            const std::string_view path = fileListView(
                list_, applying_ != nullptr
                           ? applying_->files[static_cast<size_t>(first + k - 1)].position
                           : first + k);
            if (applying_ == nullptr && !pickedBySuffix(pick_, path)) {
                continue;
            }
            try {
                if (folders == nullptr) {
                    folders = std::make_unique<TreeFolders>(report_.root, report_.rootIdentity);
                }
                prepared = prepareFile(Text(path), *folders, variant_, gbk_, preparing_);
            } catch (const std::bad_alloc&) {
                prepared.picked = true;
                prepared.again = true;
            }
        }
    }

    // On each worker's own thread, after its last chunk.
    void workerDone(int worker) { folders_[static_cast<size_t>(worker)].reset(); }

    int workers() const { return workers_; }

private:
    const FileList& list_;
    const WalkReport& report_;
    const SuffixPick pick_;
    const ConversionVariant variant_;
    const bool gbk_;
    const Preparing preparing_;
    const DryRun* const applying_;
    const int workers_;
    // One per worker, each touched only on its worker's thread, and the window's thread's last
    // (it does a chunk as worker `workers_`).
    std::vector<std::unique_ptr<TreeFolders>> folders_;
};

// An apply writes a file only where it still holds the bytes the dry run read (the same stamp
// and digest); otherwise it is changed meanwhile, and nothing is written. A file that could not
// be read or converted says so instead.
void keepOnlyAsShown(PreparedFile& made, const DryRunFile& shown) {
    const bool failedHere = made.outcome == ConvertOutcome::CannotRead ||
                            made.outcome == ConvertOutcome::NotEnoughMemory ||
                            made.outcome == ConvertOutcome::ConversionFailed;
    if (!failedHere && (!(made.stamp == shown.stamp) || made.original != shown.digest)) {
        made.outcome = ConvertOutcome::ChangedMeanwhile;
        std::string().swap(made.converted);
        made.changedCharacters = 0;
    }
}

// Runs the workers over positions 1..n and hands their results to the listing in order; when
// the listing meets a shortage, fewer workers go on. besides: the threads of the run's own the
// workers leave room for.
template <typename Listing>
void scanConverting(AppState& state, ConvertWorkers& work, int besides, int32_t n,
                    Listing& listing) {
    if (!keepGoing(state)) {
        return;
    }
    const int workers = work.workers();
    OrderedScan<PreparedFile> scan(workers, filesPerChunk,
                                   chunksAheadPerWorker * std::max(workers, 1),
                                   WorkerDescriptors::Own);
    listing.onShortage([&] { scan.limitWorkers(workersBeside(besides)); });
    scan.start(std::ref(work), [&](int worker) { work.workerDone(worker); });
    scan.finish(
        n, [&](int32_t i, PreparedFile& prepared) { return listing.consume(i, prepared); },
        [&] { return listing.idle(); });
    listing.onShortage({});
}

// The window's side: takes each file's result in list order, reads the boxes again for it as
// one thread would (converting the file itself where they changed since the run began), queues
// its turn at the writer, and lists what the writer has done. The progress bar and the list
// follow the writes, so that a stop leaves done what they showed. An apply (applying given)
// takes the dry run's files in its order instead, each once, whatever the boxes say.
class ConvertListing {
public:
    ConvertListing(AppState& state, FormView& view, ConvertWriter& writer, const WalkReport& report,
                   ConversionVariant variant, bool gbk, const DryRun* applying = nullptr)
        : state_(state), view_(view), writer_(writer), list_(state.fileList),
          ownFolders_(report.root, report.rootIdentity), variant_(variant), gbk_(gbk),
          applying_(applying) {}

    // Called before a file a worker ran short for is made again here.
    void onShortage(std::function<void()> shortage) { shortage_ = std::move(shortage); }

    bool consume(int32_t i, PreparedFile& prepared) {
        if (i > total()) {
            return false;
        }
        pumpEvents();
        const Text path = pathAt(i);
        // The boxes are read again for every file, so unticking one takes effect at once.
        const int turns = applying_ != nullptr ? 1 : matchingRows(suffixPickOf(view_), path.view());
        for (int turn = 0; turn < turns && keepGoing(state_); ++turn) {
            if (turn > 0) {
                // A second turn for the same file sees what the first one wrote.
                waitForWriter([&] { return writer_.isIdle(); });
            }
            PreparedFile made =
                turn == 0 && prepared.picked
                    ? std::move(prepared)
                    : prepareFile(path, ownFolders_, variant_, gbk_, Preparing::Write);
            if (made.again) {
                made = prepareAlone(path);
            }
            if (applying_ != nullptr) {
                keepOnlyAsShown(made, applying_->files[static_cast<size_t>(i - 1)]);
            }
            waitForWriter([&] { return writer_.hasRoom(); });
            if (keepGoing(state_)) {
                writer_.add({i, path, std::move(made)});
                unwritten_.push_back(i);
            }
        }
        consumed_ = i;
        listWritten();
        pumpEvents();
        return keepGoing(state_);
    }

    // While the scan waits for the workers.
    bool idle() {
        pumpEvents();
        listWritten();
        return keepGoing(state_);
    }

    // Every file queued is written, or dropped after a stop, and listed.
    void finish() {
        writer_.close();
        while (!writer_.finished()) {
            writer_.waitAWhile();
            listWritten();
            pumpEvents();
        }
        listWritten();
    }

    const ConvertTally& tally() const { return tally_; }

private:
    // A file a worker ran short for, made again here, with nothing else of the run's held: the
    // writer has written what it was given, and the workers past the first stop. What it says
    // then is what the file truly is.
    PreparedFile prepareAlone(const Text& path) {
        if (shortage_) {
            shortage_();
        }
        waitForWriter([&] { return writer_.isIdle(); });
        PreparedFile made = prepareFile(path, ownFolders_, variant_, gbk_, Preparing::Write);
        made.again = false;
        return made;
    }

    template <typename Ready> void waitForWriter(Ready ready) {
        while (!ready() && keepGoing(state_)) {
            writer_.waitAWhile();
            listWritten();
            pumpEvents();
        }
    }

    void listWritten() {
        writer_.take(written_);
        for (Written& w : written_) {
            // Listed even when a stop came meanwhile: the list keeps what was done.
            if (w.outcome && w.inGbk && *w.outcome == ConvertOutcome::Rewritten) {
                ++tally_[ConvertOutcome::RewrittenInGbk];
                tally_.keptSimplified += w.kept;
                view_.listConverted(w.path, ConvertOutcome::RewrittenInGbk, w.changedCharacters,
                                    w.kept);
            } else if (w.outcome) {
                ++tally_[*w.outcome];
                view_.listConverted(
                    w.path, *w.outcome,
                    w.outcome == ConvertOutcome::Rewritten ? w.changedCharacters : 0, std::nullopt);
            }
            if (!unwritten_.empty() && unwritten_.front() == w.position) {
                unwritten_.pop_front();
            }
            // A batch comes in whole, up to a few hundred files: the window is not held while
            // it is listed.
            pumpEvents();
        }
        written_.clear();
        showProgress();
    }

    // After the last file whose every turn is done: the files before the first one still at
    // the writer, or every file consumed.
    void showProgress() {
        const int32_t done = unwritten_.empty() ? consumed_ : unwritten_.front() - 1;
        if (done > shown_ && keepGoing(state_)) {
            shown_ = done;
            showRunProgress(view_, done, total());
        }
    }

    int32_t total() const {
        return applying_ != nullptr ? static_cast<int32_t>(applying_->files.size())
                                    : fileListSize(list_);
    }

    Text pathAt(int32_t i) const {
        return fileListPath(list_, applying_ != nullptr
                                       ? applying_->files[static_cast<size_t>(i - 1)].position
                                       : i);
    }

    AppState& state_;
    FormView& view_;
    ConvertWriter& writer_;
    const FileList& list_;
    TreeFolders ownFolders_;
    const ConversionVariant variant_;
    const bool gbk_; // GBK files converted too, as the box stood when the run began
    std::function<void()> shortage_;
    const DryRun* const applying_;
    ConvertTally tally_;
    std::vector<Written> written_;
    std::deque<int32_t> unwritten_; // positions queued at the writer and not yet told, in order
    int32_t consumed_ = 0;
    int32_t shown_ = 0;
};

// A dry run's side of the window: as ConvertListing's, with no writer. Each file is listed as
// soon as it comes with the outcome a conversion would give it, and for each one a conversion
// would rewrite, what proves later that it is as it was read goes into the dry run.
class DryRunListing {
public:
    DryRunListing(AppState& state, FormView& view, const WalkReport& report, DryRun& dryRun)
        : state_(state), view_(view), list_(state.fileList),
          ownFolders_(report.root, report.rootIdentity), dryRun_(dryRun) {}

    // Called before a file a worker ran short for is made again here.
    void onShortage(std::function<void()> shortage) { shortage_ = std::move(shortage); }

    bool consume(int32_t i, PreparedFile& prepared) {
        if (i > fileListSize(list_)) {
            return false;
        }
        pumpEvents();
        const Text path = fileListPath(list_, i);
        const int turns = matchingRows(suffixPickOf(view_), path.view());
        if (turns > 0 && keepGoing(state_)) {
            PreparedFile made = prepared.picked ? std::move(prepared)
                                                : prepareFile(path, ownFolders_, dryRun_.variant,
                                                              dryRun_.gbk, Preparing::DryRun);
            if (made.again) {
                // As a conversion does: once more here, with fewer workers from now on, so that
                // what is listed is what the file truly is.
                if (shortage_) {
                    shortage_();
                }
                made =
                    prepareFile(path, ownFolders_, dryRun_.variant, dryRun_.gbk, Preparing::DryRun);
                made.again = false;
            }
            const ConvertOutcome outcome = made.outcome.value_or(ConvertOutcome::CannotRead);
            if (outcome == ConvertOutcome::WouldRewrite) {
                dryRun_.files.push_back({i, made.stamp, made.original});
                dryRun_.changedCharacters += made.changedCharacters;
                if (made.inGbk) {
                    ++tally_.wouldRewriteInGbk;
                    tally_.keptSimplified += made.kept;
                }
            }
            list(path, outcome, made.changedCharacters,
                 made.inGbk ? std::optional(made.kept) : std::nullopt);
            // A later turn of a conversion would find the file converted by the first.
            for (int turn = 1; turn < turns; ++turn) {
                list(path,
                     outcome == ConvertOutcome::WouldRewrite ? ConvertOutcome::NothingToConvert
                                                             : outcome,
                     0, std::nullopt);
            }
        }
        if (keepGoing(state_)) {
            showRunProgress(view_, i, fileListSize(list_));
        }
        pumpEvents();
        return keepGoing(state_);
    }

    bool idle() {
        pumpEvents();
        return keepGoing(state_);
    }

    const ConvertTally& tally() const { return tally_; }

private:
    void list(const Text& path, ConvertOutcome outcome, int32_t changedCharacters,
              std::optional<int32_t> keptInGbk) {
        ++tally_[outcome];
        const bool rewrites = outcome == ConvertOutcome::WouldRewrite;
        view_.listConverted(path, outcome, rewrites ? changedCharacters : 0,
                            rewrites ? keptInGbk : std::nullopt);
    }

    AppState& state_;
    FormView& view_;
    const FileList& list_;
    TreeFolders ownFolders_;
    DryRun& dryRun_; // its variant and gbk read once, as the run began
    std::function<void()> shortage_;
    ConvertTally tally_;
};

// The temporary files the writer could not remove, told with the walk's.
void addLeftoversKept(WalkReport& report, const ConvertWriter& writer) {
    report.leftoversKept += writer.leftoversKept();
    for (const Text& name : writer.firstLeftoversKept()) {
        if (report.firstLeftoversKept.size() < namedInReport) {
            report.firstLeftoversKept.push_back(name);
        }
    }
}

// The run's message: a folder that could not be looked at is said to be so, never
// "0 rewritten".
std::string convertMessage(const WalkReport& report, const ConvertTally& tally, bool stopped,
                           const ConvertJournal& journal, int64_t space,
                           ConversionVariant variant) {
    std::string message = startProblemMessage(report);
    if (message.empty()) {
        message = conversionFeedback(tally, stopped, journal.keptCount(), space, variant,
                                     journal.hasPlace());
        const std::string note = walkNote(report);
        message += note.empty() ? "" : "；" + note;
    }
    return message;
}

std::string dryRunMessage(const WalkReport& report, const ConvertTally& tally, const DryRun& dryRun,
                          bool stopped) {
    std::string message = startProblemMessage(report);
    if (message.empty()) {
        message = dryRunFeedback(tally, dryRun.changedCharacters, stopped, dryRun.variant,
                                 dryRun.applicable);
        const std::string note = walkNote(report);
        message += note.empty() ? "" : "；" + note;
    }
    return message;
}

// Lists what a conversion would do, writing nothing, and keeps what an apply needs.
std::optional<ConvertTally> runDryRun(AppState& state, FormView& view) {
    const ConversionVariant variant = view.conversionVariant();
    const uint64_t choicesBefore = state.choiceChanges;
    std::optional<ConvertTally> tally;
    bool stopped = false;
    {
        RunGuard guard(state, view, RunKind::DryRun);
        // As a conversion reads and converts, with neither a journal nor a writer.
        LibraryLoading loading(variant);
        const int32_t n = clearAndWalk(state, view, false);
        loading.finish();
        WalkReport& report = walkReport(state.fileList);
        DryRun& dryRun = state.dryRun.emplace();
        // Offered only once the dry run has listed all it will: a run that fails on the way
        // offers nothing.
        dryRun.applicable = false;
        dryRun.folder = view.pathText();
        dryRun.variant = variant;
        dryRun.gbk = view.gbkConversionChecked();
        // As many workers as the run's memory allows, as a conversion's.
        ConvertWorkers work(state.fileList, report, suffixPickOf(view), variant, dryRun.gbk,
                            Preparing::DryRun, workersBeside(0));
        DryRunListing listing(state, view, report, dryRun);
        scanConverting(state, work, 0, n, listing);
        stopped = !keepGoing(state);
        tally = listing.tally();
        // What the user changed meanwhile makes the list one the current choices would not give.
        dryRun.applicable = state.choiceChanges == choicesBefore && !dryRun.files.empty();
    }
    view.setStatusMessage(
        dryRunMessage(walkReport(state.fileList), *tally, *state.dryRun, stopped));
    if (state.dryRun->applicable) {
        view.setPendingApply(static_cast<int32_t>(state.dryRun->files.size()));
    }
    return tally;
}

} // namespace

std::optional<ConvertTally> runConvert(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty()) {
        return std::nullopt;
    }
    if (view.previewFirstChecked()) {
        return runDryRun(state, view);
    }
    const ConversionVariant variant = view.conversionVariant();
    ConvertJournal journal(view.pathText());
    std::optional<ConvertTally> tally;
    bool stopped = false;
    int64_t space = 0;
    {
        RunGuard guard(state, view, RunKind::Convert);
        // Links left by a run killed just before a rename would make this run refuse those
        // files. Looking over the kept journals takes a while: it goes on beside the walk, and
        // the window goes on meanwhile. The walk heeds no link count.
        AsideWork releasing([&] { journal.releaseStaleLinks(); });
        LibraryLoading loading(variant);
        const int32_t n = clearAndWalk(state, view);
        releasing.finish();
        loading.finish();
        WalkReport& report = walkReport(state.fileList);

        // Workers read and convert on every core the files the boxes pick as the run begins;
        // this thread takes them in list order and queues each file's turn at the writer, which
        // checks and writes in the same order. Nothing else touches the file list while a run
        // lasts: a second run is refused. As many workers as the run's memory allows. The choice
        // is read once, as the boxes are: the whole run converts one way, and the library's data
        // was loaded before the workers need it.
        const bool gbk = view.gbkConversionChecked();
        ConvertWorkers work(state.fileList, report, suffixPickOf(view), variant, gbk,
                            Preparing::Write, workersBeside(writerThreads));
        ConvertWriter writer(state, report, journal);
        ConvertListing listing(state, view, writer, report, variant, gbk);
        scanConverting(state, work, writerThreads, n, listing);
        listing.finish();
        addLeftoversKept(report, writer);
        // Looked over while the run still holds the buttons: a journal of many files takes a
        // while, and the window goes on meanwhile. A stop that comes now stops nothing.
        stopped = !keepGoing(state);
        space = journal.space(pumpEvents);
        tally = listing.tally();
    }
    view.setStatusMessage(
        convertMessage(walkReport(state.fileList), *tally, stopped, journal, space, variant));
    return tally;
}

std::optional<ConvertTally> applyDryRun(AppState& state, FormView& view) {
    if (state.runInProgress || !state.dryRun || !state.dryRun->applicable) {
        return std::nullopt;
    }
    // The files go from the dry run to this run: whatever ends it, they are not offered again.
    const DryRun dryRun = std::move(*state.dryRun);
    state.dryRun.reset();
    view.setPendingApply(0);
    ConvertJournal journal(dryRun.folder);
    std::optional<ConvertTally> tally;
    bool stopped = false;
    int64_t space = 0;
    WalkReport written; // what the writer could not clear away, told as a conversion tells it
    {
        RunGuard guard(state, view, RunKind::Convert);
        LibraryLoading loading(dryRun.variant);
        AsideWork([&] { journal.releaseStaleLinks(); }).finish();
        loading.finish();
        clearResultList(state, view);
        view.setProgress(0);
        WalkReport& report = walkReport(state.fileList);
        // As a conversion goes, over the dry run's files in its order: the same workers' reading
        // and converting, the same writer, the same journal.
        ConvertWorkers work(state.fileList, report, {}, dryRun.variant, dryRun.gbk,
                            Preparing::Write, workersBeside(writerThreads), &dryRun);
        ConvertWriter writer(state, report, journal);
        ConvertListing listing(state, view, writer, report, dryRun.variant, dryRun.gbk, &dryRun);
        const auto files = static_cast<int32_t>(dryRun.files.size());
        scanConverting(state, work, writerThreads, files, listing);
        listing.finish();
        addLeftoversKept(written, writer);
        stopped = !keepGoing(state);
        space = journal.space(pumpEvents);
        tally = listing.tally();
    }
    std::string message = conversionFeedback(*tally, stopped, journal.keptCount(), space,
                                             dryRun.variant, journal.hasPlace());
    const std::string note = walkNote(written);
    view.setStatusMessage(note.empty() ? message : message + "；" + note);
    return tally;
}

} // namespace quarnel
