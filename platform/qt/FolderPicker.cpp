#include "FolderPicker.h"

#include "CodePage936.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace quarnel {

namespace {

// The chooser's list in the window's language: Qt names a folder's kind in English whatever
// its translations, and writes dates in the desktop's locale. (A native chooser is the
// desktop's own, and shows no list of Qt's.)
class ChineseFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
            const QModelIndex source = mapToSource(index);
            if (files != nullptr && index.column() == kindColumn && files->isDir(source)) {
                return QCoreApplication::translate("QFileDialog", "Folder");
            }
            if (files != nullptr && index.column() == dateColumn) {
                return QLocale(QLocale::Chinese, QLocale::China)
                    .toString(files->lastModified(source), QLocale::ShortFormat);
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    // QFileSystemModel's columns: name, size, kind, date modified.
    static constexpr int kindColumn = 2;
    static constexpr int dateColumn = 3;
};

} // namespace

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
    // As QFileDialog::getExistingDirectory makes it, with the list in Chinese.
    QFileDialog dialog(nullptr, caption, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(dialogOptions);
    dialog.setProxyModel(new ChineseFileList(&dialog));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString folder = dialog.selectedFiles().constFirst();
    if (folder.isEmpty()) {
        return {};
    }
    // The file system's own bytes, as every path inside is kept.
    const QByteArray bytes = QFile::encodeName(folder);
    return Text(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace quarnel
