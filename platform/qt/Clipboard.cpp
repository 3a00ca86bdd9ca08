/*
 * Moves text between the desktop clipboard and callers, as code page 936 or as UTF-8. Each
 * function first checks that the running application is a QGuiApplication, because the clipboard
 * exists only with one. The setters convert or check the whole text before they touch the
 * clipboard, so bad input leaves it as it was.
 */
#include "Clipboard.h"

#include "CodePage936.h"
#include "Utf8.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quarnel {

Text clipboardText() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return Text();
    }
    std::optional<Text> text = encodeCp936(QGuiApplication::clipboard()->text());
    return text ? std::move(*text) : Text();
}

bool setClipboardText(const Text& text) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return false;
    }
    std::optional<QString> unicode = decodeCp936(text.view());
    if (!unicode) {
        return false;
    }
    QGuiApplication::clipboard()->setText(*unicode);
    return true;
}

std::optional<std::string> clipboardTextUtf8() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return std::nullopt;
    }
    QString text = QGuiApplication::clipboard()->text();
    // indexOf gives -1 when there is no zero, and truncating to the full size then changes
    // nothing.
    text.truncate(text.indexOf(QChar(u'\0')) < 0 ? text.size() : text.indexOf(QChar(u'\0')));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toStdString();
}

bool setClipboardTextUtf8(std::string_view text) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr || !isUtf8(text)) {
        return false;
    }
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

} // namespace quarnel
