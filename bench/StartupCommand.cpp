// Start-up to the first painted window: the program's, or for comparison a bare Qt window's, or
// one that shows a line of Chinese in the form's font (what any window of the program's kind
// pays for: the Chinese font found and loaded, its glyphs shaped and drawn).
#include "Commands.h"
#include "MainWindow.h"
#include "StartUp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace quarnel {

namespace {

// Ends the event loop at the first paint of the window it watches.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            // After the paint has been shown, not in the middle of it.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
    bool painted = false;
};

} // namespace

int runStartup(int argc, char** argv) {
    const bool bare = argc == 1 && std::strcmp(argv[0], "--bare") == 0;
    const bool chinese = argc == 1 && std::strcmp(argv[0], "--chinese") == 0;
    if (argc > (bare || chinese ? 1 : 0)) {
        std::fputs("usage: quarnel-bench startup [--bare | --chinese]\n", stderr);
        return usageStatus;
    }
    const auto start = std::chrono::steady_clock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    char name[] = "quarnel-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    FirstPaint watcher;
    std::unique_ptr<QWidget> bareWindow;
    std::unique_ptr<Quarnel> quarnel;
    if (bare || chinese) {
        bareWindow = std::make_unique<QWidget>();
        if (chinese) {
            auto* label =
                new QLabel(QStringLiteral(u"在文件夹中查找文字，简体转繁体"), bareWindow.get());
            label->setFont(formFont());
            label->move(12, 12);
        }
        bareWindow->installEventFilter(&watcher);
        bareWindow->resize(960, 554);
        bareWindow->show();
    } else {
        quarnel = startQuarnel();
        quarnel->window.installEventFilter(&watcher);
    }
    if (!watcher.painted) {
        QApplication::exec();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s start-up to first paint: %.1f ms\n",
                bare      ? "bare Qt window"
                : chinese ? "Qt window with Chinese text"
                          : "Quarnel",
                ms);
    return 0;
}

} // namespace quarnel
