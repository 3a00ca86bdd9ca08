#include "WindowSettings.h"

#include "ControlProperties.h"
#include "ExtensionTable.h"
#include "FileReplace.h"
#include "Folder.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnel {

namespace {

using namespace Qt::StringLiterals;

// The form's outer sizes include this frame (see ControlProperties.h).
constexpr int frameWidth = 8;
// Qt's size() leaves the frame out, so a window of 800 by 600 counts as 808 by 630 when it is
// placed.
constexpr int frameHeight = 30;

// The program's settings file, for reading. Writing goes through saveSettings.
class Store : public QSettings {
public:
    Store()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quarnel"),
                    QStringLiteral("quarnel")) {}
};

// An extension box must not be named utf8Check, or it would share the key of the UTF-8 box.
QString boxKey(const char* checkName) {
    return QStringLiteral("boxes/") + QLatin1String(checkName);
}

// The boxes beyond the form's, each kept under its role name, and the texts of the options.
std::vector<QCheckBox*> moreBoxes(const MainWindow& window) {
    const OptionsDialog& options = *window.optionsDialog;
    return {window.autoEncodingCheck, options.matchCaseCheck, options.wholeWordCheck,
            options.suffixCaseCheck, options.gbkConvertCheck};
}

std::vector<QLineEdit*> moreTexts(const MainWindow& window) {
    return {window.optionsDialog->moreSuffixesEdit, window.optionsDialog->excludeEdit};
}

// Where the settings file lies: the settings folder, named in its parent, and the file's name
// in the folder.
struct SettingsPlace {
    QString file;
    QString folder;
    QString parent;
    std::string folderName;
    std::string fileName;
};

SettingsPlace settingsPlace() {
    SettingsPlace place;
    place.file = Store().fileName();
    const QFileInfo file(place.file);
    place.folder = file.path();
    const QFileInfo folder(place.folder);
    place.parent = folder.path();
    place.folderName = QFile::encodeName(folder.fileName()).toStdString();
    place.fileName = QFile::encodeName(file.fileName()).toStdString();
    return place;
}

Text pathBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return Text(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool ownedByUser(const Folder& folder) {
    struct stat st {};
    return ::fstat(folder.fd(), &st) == 0 && st.st_uid == ::geteuid();
}

// What stands at name in folder, not following a link. A file with other names is somebody
// else's too, for all we know: replacing it would part it from them.
enum class Entry { Missing, RegularFile, SharedFile, Link, Other };

Entry entryAt(const Folder& folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Entry::Missing : Entry::Other;
    }
    if (S_ISREG(st.st_mode)) {
        return st.st_nlink > 1 ? Entry::SharedFile : Entry::RegularFile;
    }
    return S_ISLNK(st.st_mode) ? Entry::Link : Entry::Other;
}

// The settings folder, open, with nothing followed past its parent: the settings are written
// into it and nowhere else, so a link there, or a folder that another user owns (and may swap
// for a link at any time), is refused. With create, a missing folder is made, but only inside
// a folder of the user's own.
struct SettingsFolder {
    Folder folder;
    QString refusal; // why nothing may be written; empty when the folder is open
};

SettingsFolder openSettingsFolder(const SettingsPlace& place, bool create) {
    SettingsFolder result;
    if (create) {
        QDir().mkpath(place.parent);
    }
    FolderOpening parent = openFolder(pathBytes(place.parent));
    if (parent.problem == FolderProblem::Missing && !create) {
        return result; // made when the settings are saved
    }
    if (parent.problem != FolderProblem::None) {
        result.refusal = u"无法打开文件夹 "_s + place.parent;
        return result;
    }
    FolderOpening folder = openSubfolder(parent.folder, place.folderName);
    if (folder.problem == FolderProblem::Missing) {
        if (!ownedByUser(parent.folder)) {
            result.refusal = place.parent + u" 不属于当前用户，不在其中新建设置文件夹"_s;
            return result;
        }
        if (!create) {
            return result;
        }
        // mkdir makes the folder or fails; it never follows a link at the name.
        if (::mkdirat(parent.folder.fd(), place.folderName.c_str(), 0777) != 0 && errno != EEXIST) {
            result.refusal = u"无法新建文件夹 "_s + place.folder;
            return result;
        }
        folder = openSubfolder(parent.folder, place.folderName);
    }
    if (folder.problem == FolderProblem::NotAFolder) {
        result.refusal = entryAt(parent.folder, place.folderName) == Entry::Link
                             ? place.folder + u" 是符号链接，不会写到它所指的文件夹"_s
                             : place.folder + u" 不是文件夹"_s;
        return result;
    }
    if (folder.problem != FolderProblem::None) {
        result.refusal = u"无法打开文件夹 "_s + place.folder;
        return result;
    }
    if (!ownedByUser(folder.folder)) {
        result.refusal = place.folder + u" 不属于当前用户"_s;
        return result;
    }
    result.folder = std::move(folder.folder);
    return result;
}

QString fileRefusal(const SettingsPlace& place, Entry entry) {
    switch (entry) {
    case Entry::Link:
        return place.file + u" 是符号链接，不会写到它所指的文件"_s;
    case Entry::SharedFile:
        return place.file + u" 还有其他硬链接，不会改写它"_s;
    case Entry::Other:
        return place.file + u" 不是普通文件"_s;
    default:
        return {};
    }
}

// Why nothing may be written where the settings go; empty when they may be.
QString settingsRefusal() {
    const SettingsPlace place = settingsPlace();
    SettingsFolder settings = openSettingsFolder(place, false);
    if (!settings.refusal.isEmpty() || !settings.folder.isOpen()) {
        return settings.refusal;
    }
    return fileRefusal(place, entryAt(settings.folder, place.fileName));
}

QString replaceProblem(ReplaceResult result) {
    switch (result) {
    case ReplaceResult::OtherHardLinks:
        return u"，文件还有其他硬链接"_s;
    case ReplaceResult::NoSpace:
        return u"，磁盘空间不足"_s;
    case ReplaceResult::NoPermission:
        return u"，没有写入权限"_s;
    case ReplaceResult::ReadOnlyFileSystem:
        return u"，文件系统是只读的"_s;
    case ReplaceResult::InUse:
        return u"，文件正被其他程序打开"_s;
    case ReplaceResult::AccessNotKept:
        return u"，无法保留文件的属主或权限"_s;
    case ReplaceResult::FileFlags:
        return u"，文件或文件夹被设为不可更改"_s;
    default:
        return {};
    }
}

// The settings file's new content: the current one with write's values set, as QSettings
// itself writes it. QSettings writes through a path, and follows a link there, so it writes
// into a private folder of its own, and only the bytes go on; absent when it failed.
std::optional<std::string> settingsContent(std::string_view current,
                                           const std::function<void(QSettings&)>& write) {
    const QTemporaryDir scratch;
    if (!scratch.isValid()) {
        return std::nullopt;
    }
    const QString path = scratch.filePath(QStringLiteral("quarnel.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(current.data(), static_cast<qint64>(current.size())) !=
            static_cast<qint64>(current.size()) ||
        !file.flush()) {
        return std::nullopt;
    }
    file.close();
    {
        QSettings settings(path, QSettings::IniFormat);
        write(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            return std::nullopt;
        }
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll().toStdString();
}

// Writes the settings with write's values set, with no link followed, into the settings folder
// itself, crash-safe; why they were not saved, or nothing when they were.
QString saveSettings(const std::function<void(QSettings&)>& write) {
    const SettingsPlace place = settingsPlace();
    const SettingsFolder settings = openSettingsFolder(place, true);
    if (!settings.refusal.isEmpty()) {
        return settings.refusal;
    }
    // Twice at most: another Quarnel may save between the reading and the writing.
    ReplaceResult result = ReplaceResult::Failed;
    for (int attempt = 0; attempt < 2 && result != ReplaceResult::Replaced; ++attempt) {
        const Entry entry = entryAt(settings.folder, place.fileName);
        if (const QString refusal = fileRefusal(place, entry); !refusal.isEmpty()) {
            return refusal;
        }
        FileRead current;
        if (entry == Entry::RegularFile) {
            current = readFileAt(settings.folder, place.fileName);
            if (current.problem == ReadProblem::ChangedMeanwhile) {
                continue;
            }
            if (current.problem != ReadProblem::None) {
                return u"无法读取 "_s + place.file;
            }
        }
        const std::optional<std::string> content = settingsContent(current.bytes.view(), write);
        if (!content) {
            return u"无法写出设置"_s;
        }
        result =
            entry == Entry::Missing
                ? createFileAt(settings.folder, place.fileName, *content).result
                : replaceFileAt(settings.folder, place.fileName, *content, current.stamp).result;
    }
    return result == ReplaceResult::Replaced ? QString()
                                             : u"无法写入 "_s + place.file + replaceProblem(result);
}

} // namespace

void restoreWindowPlace(MainWindow& window) {
    const Store settings;
    const QSize size = settings.value(QStringLiteral("window/size")).toSize();
    // A missing entry gives an invalid size. A stored one is raised in each dimension separately:
    // 300 by 700 with a minimum of 400 by 500 becomes 400 by 700.
    if (size.isValid()) {
        window.resize(size.expandedTo(window.minimumSize()));
    }
    const QVariant place = settings.value(QStringLiteral("window/place"));
    // Must follow the resize, since the place is worked out from the size the window now has.
    const QSize outer = window.size() + QSize(frameWidth, frameHeight);
    window.move(windowPlace(outer, place.isValid() ? std::optional(place.toPoint()) : std::nullopt,
                            availableScreens(), primaryAvailable()));
    if (settings.value(QStringLiteral("window/maximized")).toBool()) {
        // Set after the normal size and place, so that leaving the maximised state returns to
        // them; the other state flags are kept.
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
}

void restoreFormChoices(MainWindow& window) {
    const Store settings;
    const QVariant folder = settings.value(QStringLiteral("folder"));
    if (folder.isValid()) {
        // The path's own bytes, which need not be UTF-8.
        const QByteArray bytes = folder.toByteArray();
        setEditPathText(window.pathEdit, Text(std::string_view(bytes.constData(),
                                                               static_cast<size_t>(bytes.size()))));
    }
    for (const ExtensionRow& row : extensionTable()) {
        const QVariant ticked = settings.value(boxKey(row.checkName));
        if (ticked.isValid()) {
            window.findChild<QCheckBox*>(QLatin1String(row.checkName))->setChecked(ticked.toBool());
        }
    }
    const QVariant utf8 = settings.value(QStringLiteral("boxes/utf8Check"));
    if (utf8.isValid()) {
        window.utf8Check->setChecked(utf8.toBool());
    }
    // By its stable name; a name this version does not know leaves the default.
    const int variant =
        window.variantCombo->findData(settings.value(QStringLiteral("boxes/variantCombo")));
    if (variant >= 0) {
        window.variantCombo->setCurrentIndex(variant);
    }
    for (QCheckBox* box : moreBoxes(window)) {
        const QVariant ticked = settings.value(QStringLiteral("boxes/") + box->objectName());
        if (ticked.isValid()) {
            box->setChecked(ticked.toBool());
        }
    }
    for (QLineEdit* edit : moreTexts(window)) {
        const QVariant text = settings.value(QStringLiteral("texts/") + edit->objectName());
        if (text.isValid()) {
            edit->setText(text.toString());
        }
    }
    // Said while the user can still do something about it, not only as the window goes.
    const QString refusal = settingsRefusal();
    if (!refusal.isEmpty()) {
        window.statusEdit->setText(u"设置将无法保存："_s + refusal);
    }
}

void saveWindowSettings(const MainWindow& window) {
    const QString refusal = saveSettings([&](QSettings& settings) {
        const Text folder = editPathText(window.pathEdit);
        settings.setValue(QStringLiteral("folder"),
                          QByteArray(folder.c_str(), static_cast<qsizetype>(folder.view().size())));
        for (const ExtensionRow& row : extensionTable()) {
            settings.setValue(boxKey(row.checkName),
                              checked(window.findChild<QCheckBox*>(QLatin1String(row.checkName))));
        }
        settings.setValue(QStringLiteral("boxes/utf8Check"), checked(window.utf8Check));
        settings.setValue(QStringLiteral("boxes/variantCombo"), window.variantCombo->currentData());
        for (const QCheckBox* box : moreBoxes(window)) {
            settings.setValue(QStringLiteral("boxes/") + box->objectName(), checked(box));
        }
        for (const QLineEdit* edit : moreTexts(window)) {
            settings.setValue(QStringLiteral("texts/") + edit->objectName(), edit->text());
        }
        // A maximised window keeps the size and place it will come back to.
        const bool maximized = window.isMaximized();
        settings.setValue(QStringLiteral("window/maximized"), maximized);
        if (!maximized) {
            settings.setValue(QStringLiteral("window/size"), window.size());
            settings.setValue(QStringLiteral("window/place"), window.pos());
        }
    });
    if (!refusal.isEmpty()) {
        // The window is going: the box keeps it for whoever reads it last, and a terminal
        // that started the program shows it.
        const QString message = u"设置未保存："_s + refusal;
        window.statusEdit->setText(message);
        qWarning("%s", qPrintable(message));
    }
}

} // namespace quarnel
