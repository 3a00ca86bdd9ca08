#include "StartUp.h"

#include "ThreadTurns.h"

#include "ControlProperties.h"
#include "DrawingThreads.h"
#include "FileServices.h"
#include "LayoutOnResize.h"
#include "MainWindow.h"
#include "QtEventPump.h"
#include "WindowHandlers.h"
#include "WindowSettings.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QList>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

namespace quarnel {

namespace {

// The source context of a message is not kept, so the replay passes an empty one.
struct HeldMessage {
    QtMsgType type;
    QString text;
};

// File-wide because a Qt message handler is a plain function and can carry no state of its own.
QList<HeldMessage> heldMessages;

// A variable set to the empty string counts as not set.
bool hasEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void holdOrFail(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt's own words suggest reinstalling; what the user needs is the display it tried.
        std::string reason = "the window system did not start";
        // The first one set is the only one named: with QT_QPA_PLATFORM=xcb and DISPLAY=:0 the
        // line ends in (QT_QPA_PLATFORM=xcb).
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
            if (hasEnvironment(name)) {
                reason += std::string(" (") + name + "=" + std::getenv(name) + ")";
                break;
            }
        }
        reportWindowFailure(reason);
        // Qt is half started: leave without running its clean-ups.
        std::_Exit(1);
    }
    heldMessages.append({type, text});
}

} // namespace

void onMainWindowCreated(MainWindow& window) {
    setEditPathText(window.pathEdit, runDirectory());
}

void setUpApplication() {
    static bool done = false;
    if (done || QCoreApplication::instance() == nullptr) {
        return;
    }
    done = true;
    // The window speaks Chinese, so Qt's own words in it (the boxes' menus, the folder
    // chooser, the buttons of a question) do too, whatever the locale.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
    QApplication::setFont(withSimplifiedChinese(QApplication::font()));
    QApplication::setWindowIcon(quarnelIcon());
    // Also what brings the drawing's own definition into every program that starts the window.
    (void)drawingStaysOnItsThread();
}

std::unique_ptr<Quarnel> startQuarnel(Remembering remembering) {
    setUpApplication();
    installQtEventPump();
    askForShortTurns();
    auto quarnel = std::make_unique<Quarnel>();
    MainWindow& window = quarnel->window;
    installHandlers(window, quarnel->state);
    const bool remembers = remembering == Remembering::On;
    if (remembers) {
        restoreWindowPlace(window);
        window.setRemembersSettings(true);
    }
    // A screen too small for the form, or a size remembered from a larger one.
    window.fitToScreen();
    window.show();
    onMainWindowCreated(window);
    if (remembers) {
        restoreFormChoices(window);
    }
    layoutOnResize(window);
    return quarnel;
}

std::string missingDisplayReason() {
    // A platform named explicitly (offscreen, wayland, xcb...) is left to Qt and the guard.
    if (hasEnvironment("QT_QPA_PLATFORM") || hasEnvironment("DISPLAY") ||
        hasEnvironment("WAYLAND_DISPLAY")) {
        return {};
    }
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

WindowSystemStartGuard::WindowSystemStartGuard() : previous_(qInstallMessageHandler(holdOrFail)) {}

WindowSystemStartGuard::~WindowSystemStartGuard() {
    // The earlier handler must be back before the replay: qt_message_output calls the installed
    // handler, and holdOrFail would append to the list being walked.
    qInstallMessageHandler(previous_);
    for (const HeldMessage& m : heldMessages) {
        qt_message_output(m.type, QMessageLogContext(), m.text);
    }
    heldMessages.clear();
}

void reportWindowFailure(const std::string& reason) {
    std::fprintf(stderr, "quarnel: cannot open the main window: %s\n", reason.c_str());
    std::fflush(stderr);
}

} // namespace quarnel
