// Drives the clipboard services from the outside for the real-window tests:
//   clipboard-probe get        prints the clipboard's text as hex bytes, or "absent"
//   clipboard-probe set HEX    puts those bytes on the clipboard, prints true or false, then
//                              keeps serving the clipboard until killed (at most 60 s)
#include "Clipboard.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

using namespace quarnel;

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "get") == 0) {
        const Text text = clipboardText();
        const QByteArray bytes(text.c_str(), qsizetype(text.view().size()));
        std::printf("%s\n", text.empty() ? "absent" : bytes.toHex().constData());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "set") == 0) {
        const QByteArray bytes = QByteArray::fromHex(argv[2]);
        const bool put = setClipboardText(Text(std::string_view(bytes.constData(), bytes.size())));
        std::printf("%s\n", put ? "true" : "false");
        std::fflush(stdout);
        QTimer::singleShot(60000, &application, &QCoreApplication::quit);
        return QGuiApplication::exec();
    }
    std::fputs("usage: clipboard-probe get | set HEX\n", stderr);
    return 2;
}
