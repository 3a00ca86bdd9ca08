#include "WindowSettings.h"

#include "ControlProperties.h"
#include "ExtensionTable.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSettings>
#include <vector>

namespace quarnel {

namespace {

// The form's outer sizes include this frame (see ControlProperties.h).
constexpr int frameWidth = 8;
constexpr int frameHeight = 30;

// The program's settings file.
class Store : public QSettings {
public:
    Store()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quarnel"),
                    QStringLiteral("quarnel")) {}
};

QString boxKey(const char* checkName) {
    return QStringLiteral("boxes/") + QLatin1String(checkName);
}

// The boxes beyond the form's, each kept under its role name.
std::vector<QCheckBox*> moreBoxes(const MainWindow& window) {
    const OptionsDialog& options = *window.optionsDialog;
    return {window.autoEncodingCheck, options.matchCaseCheck, options.wholeWordCheck,
            options.suffixCaseCheck, options.gbkConvertCheck};
}

std::vector<QLineEdit*> moreTexts(const MainWindow& window) {
    return {window.optionsDialog->moreSuffixesEdit, window.optionsDialog->excludeEdit};
}

} // namespace

void restoreWindowPlace(MainWindow& window) {
    const Store settings;
    const QSize size = settings.value(QStringLiteral("window/size")).toSize();
    if (size.isValid()) {
        window.resize(size.expandedTo(window.minimumSize()));
    }
    const QVariant place = settings.value(QStringLiteral("window/place"));
    const QSize outer = window.size() + QSize(frameWidth, frameHeight);
    window.move(windowPlace(outer, place.isValid() ? std::optional(place.toPoint()) : std::nullopt,
                            availableScreens(), primaryAvailable()));
    if (settings.value(QStringLiteral("window/maximized")).toBool()) {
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
}

void saveWindowSettings(const MainWindow& window) {
    Store settings;
    const Text folder = editPathText(window.pathEdit);
    settings.setValue(QStringLiteral("folder"),
                      QByteArray(folder.c_str(), static_cast<qsizetype>(folder.view().size())));
    for (const ExtensionRow& row : extensionTable()) {
        settings.setValue(boxKey(row.checkName),
                          checked(window.findChild<QCheckBox*>(QLatin1String(row.checkName))));
    }
    settings.setValue(QStringLiteral("boxes/utf8Check"), checked(window.utf8Check));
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
    settings.sync();
}

} // namespace quarnel
