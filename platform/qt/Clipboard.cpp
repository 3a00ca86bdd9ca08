#include "Clipboard.h"

#include "CodePage936.h"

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

} // namespace quarnel
