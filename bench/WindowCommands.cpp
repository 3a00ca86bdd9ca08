// The runs driven through the real window, offscreen, as a user would drive them: the folder in
// pathEdit, the needle put into searchEdit (set, as a paste would, so that any character can be
// given), the boxes clicked, the button clicked; what the list then shows is printed as exact
// path bytes.
#include "CodeView.h"
#include "Commands.h"
#include "ControlProperties.h"
#include "ExtensionTable.h"
#include "FolderWalk.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "PickEntries.h"
#include "ResultItem.h"
#include "StartUp.h"
#include "TraditionalConversion.h"
#include "WindowFormView.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

struct Options {
    bool nulSeparated = false;
    bool utf8 = false;
    bool dryRun = false; // 先预览 ticked: the conversion lists and writes nothing
    bool review = false; // a dry run, then its apply in the same window
    // Each path's hits and first line after a tab (search), or a third column with the
    // characters changed (convert).
    bool counts = false;
    int repeat = 1;
    // The conversion choice; without --variant the window's default, whatever was saved.
    std::optional<ConversionVariant> variant = defaultConversionVariant;
    std::vector<std::string> extensions;
    std::vector<std::string> positional;
    // Beyond the form: each file as it is, letter case, whole words, further suffixes, the
    // folders passed over (none unless given), GBK files converted.
    bool autoEncoding = false;
    bool ignoreCase = false;
    bool wholeWord = false;
    std::vector<std::string> moreExtensions;
    std::vector<std::string> excluded;
    bool gbk = false;
};

std::vector<std::string> commaList(const std::string& list) {
    std::vector<std::string> items;
    for (size_t start = 0; start <= list.size();) {
        size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) {
            items.push_back(list.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return items;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int k = 0; k < argc; ++k) {
        std::string_view a = argv[k];
        if (a == "-0") {
            options.nulSeparated = true;
        } else if (a == "--utf8") {
            options.utf8 = true;
        } else if (a == "--dry-run") {
            options.dryRun = true;
        } else if (a == "--review") {
            options.review = true;
        } else if (a == "--counts") {
            options.counts = true;
        } else if (a == "--variant" && k + 1 < argc) {
            options.variant = variantNamed(argv[++k]);
        } else if (a == "--repeat" && k + 1 < argc) {
            options.repeat = std::atoi(argv[++k]);
        } else if (a == "--ext" && k + 1 < argc) {
            options.extensions = commaList(argv[++k]);
        } else if (a == "--auto") {
            options.autoEncoding = true;
        } else if (a == "--ignore-case") {
            options.ignoreCase = true;
        } else if (a == "--word") {
            options.wholeWord = true;
        } else if (a == "--gbk") {
            options.gbk = true;
        } else if (a == "--more-ext" && k + 1 < argc) {
            options.moreExtensions = commaList(argv[++k]);
        } else if (a == "--exclude" && k + 1 < argc) {
            options.excluded = commaList(argv[++k]);
        } else {
            options.positional.emplace_back(a);
        }
    }
    return options;
}

// The application and the program as start-up makes them, shown offscreen.
class WindowSession {
public:
    WindowSession() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application_ = std::make_unique<QApplication>(argc_, argv_);
        quarnel_ = startQuarnel();
        // The first paint belongs to start-up, not to the click a command times.
        (void)QTest::qWaitForWindowExposed(&quarnel_->window);
        QCoreApplication::processEvents();
    }
    ~WindowSession() { quarnel_.reset(); }
    MainWindow& window() { return quarnel_->window; }
    AppState& state() { return quarnel_->state; }
    int32_t filesWalked() const { return fileListSize(quarnel_->state.fileList); }

private:
    int argc_ = 1;
    char name_[16] = "quarnel-bench";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<Quarnel> quarnel_;
};

// Ticks the boxes of the given suffixes by clicking them; false for an unknown suffix.
bool tickExtensions(MainWindow& window, const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
        const ExtensionRow* row = nullptr;
        for (const ExtensionRow& r : extensionTable()) {
            if (r.suffix.view() == extension) {
                row = &r;
            }
        }
        if (row == nullptr) {
            std::fprintf(stderr, "unknown extension: %s\n", extension.c_str());
            return false;
        }
        window.findChild<QCheckBox*>(QString::fromLatin1(row->checkName))->click();
    }
    return true;
}

// The settings beyond the form as the options give them, clicked or typed as a user would. The
// walk passes over nothing unless told to, so that the designed walk stays measurable.
void setMoreChoices(MainWindow& window, const Options& options) {
    OptionsDialog& dialog = *window.optionsDialog;
    if (options.autoEncoding) {
        window.autoEncodingCheck->click();
    }
    if (options.ignoreCase) {
        dialog.matchCaseCheck->click();
    }
    if (options.wholeWord) {
        dialog.wholeWordCheck->click();
    }
    if (options.gbk) {
        dialog.gbkConvertCheck->click();
    }
    dialog.moreSuffixesEdit->setText(QString::fromUtf8(joinEntries(options.moreExtensions)));
    dialog.excludeEdit->setText(QString::fromUtf8(joinEntries(options.excluded)));
}

// Measures how late a 5 ms timer fires while the window is busy: the longest time an event
// waited to be handled.
class LatencyProbe {
public:
    LatencyProbe() {
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - due_);
            due_ = now + interval * 1000000LL;
        });
        clock_.start();
        due_ = interval * 1000000LL;
        timer_.start();
    }
    // Ends the measurement. The wait still open counts too: the last stretch of a click, from
    // its last pump until the handler returned, is a wait as much as any other.
    void stop() {
        timer_.stop();
        worst_ = std::max(worst_, clock_.nsecsElapsed() - due_);
    }
    double worstMilliseconds() const { return static_cast<double>(worst_) / 1e6; }

private:
    static constexpr int interval = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 due_ = 0;
    qint64 worst_ = 0;
};

// The process's resident memory, from /proc.
long residentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The bytes the process's allocations hold, all arenas and mapped blocks counted.
double heapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Clicks button and gives the seconds until its handler returned.
double timeClick(QPushButton* button) {
    auto start = std::chrono::steady_clock::now();
    button->click();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time from a click on the run button to the last result painted: the click's handler runs
// the whole search, and the list then paints what it listed last.
double timeClickToPainted(MainWindow& window) {
    auto start = std::chrono::steady_clock::now();
    window.searchButton->click();
    window.resultList->viewport()->repaint();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What statusEdit says after a search, when it says anything: a search text GBK cannot hold.
void printStatus(MainWindow& window) {
    const QByteArray status = window.statusEdit->text().toUtf8();
    if (!status.isEmpty()) {
        std::fprintf(stderr, "status: %s\n", status.constData());
    }
}

void printItems(MainWindow& window, bool nulSeparated, bool withOutcomes, bool withCounts = false) {
    std::string out;
    for (int32_t i = 0; i < window.resultList->count(); ++i) {
        out.append(itemText(window.resultList, i).view());
        if (withCounts && !withOutcomes) {
            const QListWidgetItem* item = window.resultList->item(i);
            out += "\t" + std::to_string(item->data(hitCountRole).toLongLong()) + "\t" +
                   std::to_string(item->data(firstLineRole).toLongLong());
        }
        if (withOutcomes) {
            out.push_back('\t');
            out.append(
                outcomeInfo(itemOutcome(window, i).value_or(ConvertOutcome::Rewritten)).name);
        }
        if (withCounts && withOutcomes) {
            out.push_back('\t');
            out.append(std::to_string(itemChangedCharacters(window, i).value_or(0)));
        }
        out.push_back(nulSeparated ? '\0' : '\n');
    }
    writeOut(out);
}

void printUndone(MainWindow& window, bool nulSeparated) {
    std::string out;
    for (int32_t i = 0; i < window.resultList->count(); ++i) {
        out.append(itemText(window.resultList, i).view());
        out.push_back('\t');
        out.append(
            undoOutcomeInfo(itemUndoOutcome(window, i).value_or(UndoOutcome::Restored)).name);
        out.push_back(nulSeparated ? '\0' : '\n');
    }
    writeOut(out);
}

} // namespace

int runSearchCommand(int argc, char** argv) {
    Options options = parse(argc, argv);
    if (options.positional.size() != 2) {
        std::fputs("usage: quarnel-bench search [-0] [--utf8] [--auto] [--ignore-case] [--word] "
                   "[--counts] [--ext .js,.htm,...] [--more-ext .ts,.vue,...] "
                   "[--exclude NAME,...] [--repeat N] DIR NEEDLE\n",
                   stderr);
        return usageStatus;
    }
    WindowSession session;
    MainWindow& window = session.window();
    setEditPathText(window.pathEdit, Text(options.positional[0]));
    window.searchEdit->setText(QString::fromUtf8(options.positional[1].c_str()));
    if (!tickExtensions(window, options.extensions)) {
        return usageStatus;
    }
    if (options.utf8) {
        window.utf8Check->click();
    }
    setMoreChoices(window, options);
    LatencyProbe probe;
    double seconds = 0;
    // Each click a search of its own in the same running window, as a user searching again;
    // with --repeat each one's time is told apart.
    for (int click = 1; click <= std::max(options.repeat, 1); ++click) {
        seconds = timeClickToPainted(window);
        if (options.repeat > 1) {
            std::fprintf(stderr, "click %d %.6f\n", click, seconds);
        }
    }
    probe.stop();
    printItems(window, options.nulSeparated, false, options.counts);
    std::fprintf(stderr, "walked %d files, %d matches, %.3f s, longest event wait %.1f ms\n",
                 session.filesWalked(), window.resultList->count(), seconds,
                 probe.worstMilliseconds());
    printStatus(window);
    return 0;
}

int runConvertCommand(int argc, char** argv) {
    Options options = parse(argc, argv);
    if (options.positional.empty() || options.positional.size() > 2 || !options.variant ||
        (options.dryRun && options.review)) {
        std::fputs("usage: quarnel-bench convert [-0] [--variant char|trad|tw|hk|twp] [--gbk] "
                   "[--dry-run | --review] [--counts] --ext .txt,... [--more-ext .ts,...] "
                   "[--exclude NAME,...] DIR [NEEDLE]\n",
                   stderr);
        return usageStatus;
    }
    WindowSession session;
    MainWindow& window = session.window();
    const std::string_view name = variantName(*options.variant);
    window.variantCombo->setCurrentIndex(window.variantCombo->findData(
        QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))));
    setEditPathText(window.pathEdit, Text(options.positional[0]));
    // The conversion reads no search text; a script may still leave one in the box.
    if (options.positional.size() == 2) {
        window.searchEdit->setText(QString::fromUtf8(options.positional[1].c_str()));
    }
    if (!tickExtensions(window, options.extensions)) {
        return usageStatus;
    }
    setMoreChoices(window, options);
    if (options.dryRun || options.review) {
        window.previewFirstCheck->click();
    }
    // One click, or for a review two: the dry run, then 写入 N 个文件 in the same window.
    for (int click = 0; click < (options.review ? 2 : 1); ++click) {
        LatencyProbe probe;
        const double seconds = timeClick(window.convertButton);
        probe.stop();
        printItems(window, options.nulSeparated, true, options.counts);
        const QByteArray summary = window.statusEdit->text().toUtf8();
        writeOut(std::string_view(summary.constData(), static_cast<size_t>(summary.size())));
        writeOut("\n");
        std::fprintf(stderr, "walked %d files, %d listed, %.3f s, longest event wait %.1f ms\n",
                     session.filesWalked(), window.resultList->count(), seconds,
                     probe.worstMilliseconds());
    }
    return 0;
}

int runPreviewCommand(int argc, char** argv) {
    Options options = parse(argc, argv);
    if (options.positional.empty() || options.positional.size() > 2 ||
        (options.dryRun && options.repeat > 1)) {
        std::fputs("usage: quarnel-bench preview [--utf8] [--repeat N] FILE [NEEDLE]\n"
                   "       quarnel-bench preview --dry-run [--variant V] FILE   the dry run's "
                   "preview of FILE, its changes marked, scrolled through to its end\n",
                   stderr);
        return usageStatus;
    }
    WindowSession session;
    MainWindow& window = session.window();
    if (options.positional.size() == 2) {
        window.searchEdit->setText(QString::fromUtf8(options.positional[1].c_str()));
    }
    if (options.utf8) {
        window.utf8Check->click();
    }
    int row = 0;
    if (options.dryRun) {
        // 先预览 over the file's folder, its suffix's box ticked: the file's line is then one a
        // dry run listed.
        const std::string& file = options.positional[0];
        const size_t slash = file.rfind('/');
        const size_t dot = file.rfind('.');
        if (slash == std::string::npos || dot == std::string::npos || dot < slash ||
            !tickExtensions(window, {file.substr(dot)})) {
            return usageStatus;
        }
        const std::string_view name =
            variantName(options.variant.value_or(defaultConversionVariant));
        window.variantCombo->setCurrentIndex(window.variantCombo->findData(
            QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))));
        setEditPathText(window.pathEdit, Text(file.substr(0, slash)));
        window.previewFirstCheck->click();
        window.convertButton->click();
        row = -1;
        for (int32_t i = 0; i < window.resultList->count(); ++i) {
            if (itemText(window.resultList, i).view() == file) {
                row = i;
            }
        }
        if (row < 0 || itemOutcome(window, row) != ConvertOutcome::WouldRewrite) {
            std::fputs("quarnel-bench: the dry run would not rewrite the file\n", stderr);
            return 1;
        }
    } else {
        // Two lines for the same file, so that repeated previews are selection changes.
        addItem(window.resultList, Text(options.positional[0]));
        addItem(window.resultList, Text(options.positional[0]));
    }
    QCoreApplication::processEvents();
    // The user's click on the line, then the paint that shows the file: that is what the user
    // waits for. The event loop then runs on a while, so that work the pane leaves for later
    // counts in the longest wait too.
    LatencyProbe probe;
    double seconds = 0;
    auto preview = [&](int row) {
        const auto start = std::chrono::steady_clock::now();
        window.resultList->setCurrentRow(row);
        QCoreApplication::processEvents(); // the preview, once the list is done with the change
        window.codeView->editor()->viewport()->repaint();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The click comes once the window has settled, as a user's first click on a line (after a
    // search) never comes sooner.
    QTimer::singleShot(std::chrono::seconds(1), [&] { seconds = preview(row); });
    // A dry run's preview is read through as well: a page at a time to its end, each page's
    // marks put on as it comes into view.
    QTimer pages;
    if (options.dryRun) {
        QsciScintilla* editor = window.codeView->editor();
        QObject::connect(&pages, &QTimer::timeout, [editor] {
            editor->SendScintilla(QsciScintillaBase::SCI_PAGEDOWN);
            editor->viewport()->repaint();
        });
        QTimer::singleShot(std::chrono::milliseconds(1020), [&] { pages.start(5); });
    }
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(options.dryRun ? 3000 : 1500), &loop,
                       &QEventLoop::quit);
    loop.exec();
    pages.stop();
    probe.stop();
    const long shown = window.codeView->editor()->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    std::fprintf(stderr, "previewed %ld bytes, %zu %s, %.3f s, longest event wait %.1f ms\n", shown,
                 window.codeView->hits().size(), options.dryRun ? "changes marked" : "hits",
                 seconds, probe.worstMilliseconds());
    // Memory over many previews: what the process holds after the first and after the last,
    // once the window has settled (the text a preview replaced is let go meanwhile).
    if (options.repeat > 1) {
        const long firstKiB = residentKiB();
        for (int k = 1; k < options.repeat; ++k) {
            preview(k % 2);
            QCoreApplication::processEvents();
        }
        QEventLoop settling;
        QTimer::singleShot(std::chrono::milliseconds(500), &settling, &QEventLoop::quit);
        settling.exec();
        std::fprintf(stderr, "resident after 1 preview %ld KiB, after %d previews %ld KiB\n",
                     firstKiB, options.repeat, residentKiB());
    }
    return 0;
}

} // namespace quarnel

namespace quarnel {

int runUndoCommand(int argc, char** argv) {
    Options options = parse(argc, argv);
    if (!options.positional.empty() || !options.extensions.empty()) {
        std::fputs("usage: quarnel-bench undo [-0]\n", stderr);
        return usageStatus;
    }
    WindowSession session;
    MainWindow& window = session.window();
    // As a user undoes it: Ctrl+Z in the result list of the active window.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fputs("quarnel-bench: the window did not become active\n", stderr);
        return 1;
    }
    window.resultList->setFocus();
    LatencyProbe probe;
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(window.resultList, Qt::Key_Z, Qt::ControlModifier);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    probe.stop();
    printUndone(window, options.nulSeparated);
    const QByteArray summary = window.statusEdit->text().toUtf8();
    writeOut(std::string_view(summary.constData(), static_cast<size_t>(summary.size())));
    writeOut("\n");
    std::fprintf(stderr, "%d files seen to, %.3f s, longest event wait %.1f ms\n",
                 window.resultList->count(), seconds, probe.worstMilliseconds());
    return 0;
}

} // namespace quarnel

namespace quarnel {

int runItemsCommand(int argc, char** argv) {
    Options options = parse(argc, argv);
    if (options.positional.size() != 1 || options.repeat < 1) {
        std::fputs("usage: quarnel-bench items [--repeat N] DIR\n", stderr);
        return usageStatus;
    }
    WindowSession session;
    MainWindow& window = session.window();
    WindowFormView view(window);
    FileList& files = session.state().fileList;

    // The file list as a run's walk fills it.
    malloc_trim(0);
    double heap = heapBytes();
    collectTree(session.state(), Text(options.positional[0]));
    const int32_t walked = fileListSize(files);
    if (walked == 0) {
        std::fputs("quarnel-bench: no file under the folder\n", stderr);
        return 1;
    }
    size_t pathBytes = 0;
    for (int32_t i = 1; i <= walked; ++i) {
        pathBytes += fileListView(files, i).size();
    }
    std::printf("file list: %d paths of %.1f bytes on average, %.1f bytes a path on the heap\n",
                walked, static_cast<double>(pathBytes) / walked, (heapBytes() - heap) / walked);

    // The result list, filled through the window's own view as a run fills it (every walked
    // path --repeat times over), then laid out and painted.
    const int32_t count = walked * options.repeat;
    auto measure = [&](const char* what, auto&& list) {
        view.clearResults();
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double heapBefore = heapBytes();
        const long residentBefore = residentKiB();
        for (int32_t k = 0; k < count; ++k) {
            list(fileListPath(files, k % walked + 1));
        }
        QCoreApplication::processEvents();
        std::printf("%s: %d items, %.1f bytes an item on the heap, %.1f resident\n", what,
                    window.resultList->count(), (heapBytes() - heapBefore) / count,
                    static_cast<double>(residentKiB() - residentBefore) * 1024 / count);
    };
    measure("search items", [&](const Text& path) { view.listFound(path); });
    measure("unchanged items (not_utf8)", [&](const Text& path) {
        view.listConverted(path, ConvertOutcome::NotUtf8, 0, std::nullopt);
    });
    return 0;
}

} // namespace quarnel
