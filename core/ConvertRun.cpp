#include "ByteBuffer.h"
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
std::variant<ConvertOutcome, std::string> convertContent(Bytes content, ConversionVariant variant) {
    const std::string_view bytes = content.view();
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
        return ConvertOutcome::HoldsZeroByte;
    }
    const std::string_view body = withoutByteOrderMark(bytes);
    if (!isUtf8(body)) {
        return ConvertOutcome::NotUtf8;
    }
    std::optional<std::string> made = convertTraditional(body, variant);
    if (!made) {
        return ConvertOutcome::ConversionFailed;
    }
    std::string converted = std::move(*made);
    if (converted == body) {
        return ConvertOutcome::NothingToConvert;
    }
    const std::string mark(bytes.substr(0, bytes.size() - body.size()));
    content = Bytes();
    converted.insert(0, mark);
    return converted;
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
// or the outcome, noted in prepared.
std::variant<ConvertOutcome, std::string>
convertInGbk(std::string_view bytes, ConversionVariant variant, PreparedFile& prepared) {
    std::variant<ConvertOutcome, GbkConverted> converted = convertGbkFile(bytes, variant);
    if (GbkConverted* done = std::get_if<GbkConverted>(&converted)) {
        prepared.inGbk = true;
        prepared.kept = done->kept;
        return std::move(done->bytes);
    }
    return std::get<ConvertOutcome>(converted);
}

// Reads and converts one file, relative to the folder the walk found it in, so a folder swapped
// for a link since leads nowhere. Writes nothing and lets no events through: it runs on the
// workers. With gbk, a file that is not UTF-8 is converted in GBK when it is GBK. Where the system
// refuses it a descriptor or memory, it is marked to be made again.
PreparedFile prepareFile(const Text& path, TreeFolders& folders, ConversionVariant variant,
                         bool gbk) {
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
        FileRead read = readFileAt(folder, name);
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
        const Digest original = sha256(read.bytes.view());
        std::variant<ConvertOutcome, std::string> converted =
            gbk && !isUtf8(withoutByteOrderMark(read.bytes.view()))
                ? convertInGbk(read.bytes.view(), variant, prepared)
                : convertContent(std::move(read.bytes), variant);
        if (const ConvertOutcome* outcome = std::get_if<ConvertOutcome>(&converted)) {
            prepared.outcome = *outcome;
            return prepared;
        }
        prepared.converted = std::move(std::get<std::string>(converted));
        prepared.record = journalRecordFor(path, original, prepared.converted);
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

// The workers' side: reads and converts the files that the boxes picked as the run began, on
// every core, each worker through folders of its own, opened on its own thread in a descriptor
// table of its own and let go there (workerDone), so that the window's table keeps its room.
// Writes nothing and lets no events through.
class ConvertWorkers {
public:
    ConvertWorkers(const FileList& list, const WalkReport& report, const SuffixPick& pick,
                   ConversionVariant variant, bool gbk, int workers)
        : list_(list), report_(report), pick_(pick), variant_(variant), gbk_(gbk),
          folders_(static_cast<size_t>(workers) + 1) {}

    void operator()(int worker, int32_t first, int32_t count, std::vector<PreparedFile>& out) {
        out.resize(static_cast<size_t>(count));
        std::unique_ptr<TreeFolders>& folders = folders_[static_cast<size_t>(worker)];
        for (int32_t k = 0; k < count; ++k) {
            PreparedFile& prepared = out[static_cast<size_t>(k)];
            const std::string_view path = fileListView(list_, first + k);
            if (!pickedBySuffix(pick_, path)) {
                continue;
            }
            try {
                if (folders == nullptr) {
                    folders = std::make_unique<TreeFolders>(report_.root, report_.rootIdentity);
                }
                prepared = prepareFile(Text(path), *folders, variant_, gbk_);
            } catch (const std::bad_alloc&) {
                prepared.picked = true;
                prepared.again = true;
            }
        }
    }

    // On each worker's own thread, after its last chunk.
    void workerDone(int worker) { folders_[static_cast<size_t>(worker)].reset(); }

private:
    const FileList& list_;
    const WalkReport& report_;
    const SuffixPick pick_;
    const ConversionVariant variant_;
    const bool gbk_;
    // One per worker, each touched only on its worker's thread, and the window's thread's last.
    std::vector<std::unique_ptr<TreeFolders>> folders_;
};

// The window's side: takes each file's result in list order, reads the boxes again for it as
// one thread would (converting the file itself where they changed since the run began), queues
// its turn at the writer, and lists what the writer has done. The progress bar and the list
// follow the writes, so that a stop leaves done what they showed.
class ConvertListing {
public:
    ConvertListing(AppState& state, FormView& view, ConvertWriter& writer, const WalkReport& report,
                   ConversionVariant variant, bool gbk, std::function<void()> shortage)
        : state_(state), view_(view), writer_(writer), list_(state.fileList),
          ownFolders_(report.root, report.rootIdentity), variant_(variant), gbk_(gbk),
          shortage_(std::move(shortage)) {}

    bool consume(int32_t i, PreparedFile& prepared) {
        if (i > fileListSize(list_)) {
            return false;
        }
        pumpEvents();
        const Text path = fileListPath(list_, i);
        // The boxes are read again for every file, so unticking one takes effect at once.
        const int turns = matchingRows(suffixPickOf(view_), path.view());
        for (int turn = 0; turn < turns && keepGoing(state_); ++turn) {
            if (turn > 0) {
                // A second turn for the same file sees what the first one wrote.
                waitForWriter([&] { return writer_.isIdle(); });
            }
            PreparedFile made = turn == 0 && prepared.picked
                                    ? std::move(prepared)
                                    : prepareFile(path, ownFolders_, variant_, gbk_);
            if (made.again) {
                made = prepareAlone(path);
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
        PreparedFile made = prepareFile(path, ownFolders_, variant_, gbk_);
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
                view_.listConvertedKeeping(w.path, ConvertOutcome::RewrittenInGbk, w.kept);
            } else if (w.outcome) {
                ++tally_[*w.outcome];
                view_.listConverted(w.path, *w.outcome);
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
            showRunProgress(view_, done, fileListSize(list_));
        }
    }

    AppState& state_;
    FormView& view_;
    ConvertWriter& writer_;
    const FileList& list_;
    TreeFolders ownFolders_;
    const ConversionVariant variant_;
    const bool gbk_; // GBK files converted too, as the box stood when the run began
    std::function<void()> shortage_;
    ConvertTally tally_;
    std::vector<Written> written_;
    std::deque<int32_t> unwritten_; // positions queued at the writer and not yet told, in order
    int32_t consumed_ = 0;
    int32_t shown_ = 0;
};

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

} // namespace

std::optional<ConvertTally> runConvert(AppState& state, FormView& view) {
    if (state.runInProgress || view.pathText().empty()) {
        return std::nullopt;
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
        const int32_t n = clearAndWalk(state, view);
        releasing.finish();
        WalkReport& report = walkReport(state.fileList);

        // Workers read and convert on every core the files the boxes pick as the run begins;
        // this thread takes them in list order and queues each file's turn at the writer, which
        // checks and writes in the same order. Nothing else touches the file list while a run
        // lasts: a second run is refused. As many workers as the run's memory allows. The choice
        // is read once, as the boxes are: the whole run converts one way, and the library's data
        // is loaded here, before the workers need it.
        prepareConversion(variant);
        const int workers = std::max(
            0, runBudget().threads(scanWorkerCount() + writerThreads, workerBytes) - writerThreads);
        const bool gbk = view.gbkConversionChecked();
        ConvertWorkers work(state.fileList, report, suffixPickOf(view), variant, gbk, workers);
        ConvertWriter writer(state, report, journal);
        OrderedScan<PreparedFile>* running = nullptr;
        ConvertListing listing(state, view, writer, report, variant, gbk, [&] {
            if (running != nullptr) {
                running->limitWorkers(runBudget().threads(workers, workerBytes));
            }
        });
        if (keepGoing(state)) {
            OrderedScan<PreparedFile> scan(workers, filesPerChunk,
                                           chunksAheadPerWorker * std::max(workers, 1),
                                           WorkerDescriptors::Own);
            running = &scan;
            scan.start(std::ref(work), [&](int worker) { work.workerDone(worker); });
            scan.finish(
                n, [&](int32_t i, PreparedFile& prepared) { return listing.consume(i, prepared); },
                [&] { return listing.idle(); });
            running = nullptr;
        }
        listing.finish();
        report.leftoversKept += writer.leftoversKept();
        for (const Text& name : writer.firstLeftoversKept()) {
            if (report.firstLeftoversKept.size() < namedInReport) {
                report.firstLeftoversKept.push_back(name);
            }
        }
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

} // namespace quarnel
