#include "FolderPicker.h"

#include "CodePage936.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace quarnel {

Text browseForFolder(const Text& title, int32_t options, const Text& root) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return {};
    }
    const QString caption = decodeCp936Lossy(title.view());
    // The nearest folder that exists, so that a path typed half right still opens near it.
    QString start = root.empty() ? QString() : QFile::decodeName(root.c_str());
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString parent = QFileInfo(start).path();
        start = parent == start ? QString() : parent;
    }
    const auto dialogOptions =
        options == 0 ? QFileDialog::ShowDirsOnly : QFileDialog::Options(options);
    const QString folder =
        QFileDialog::getExistingDirectory(nullptr, caption, start, dialogOptions);
    if (folder.isEmpty()) {
        return {};
    }
    // The file system's own bytes, as every path inside is kept.
    const QByteArray bytes = QFile::encodeName(folder);
    return Text(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace quarnel
