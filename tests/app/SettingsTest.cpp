// Saving what the window remembers: never through a link, never into a folder of someone
// else's, and otherwise exactly what QSettings itself would have written.
#include "ControlProperties.h"
#include "MainWindow.h"
#include "OptionsDialog.h"
#include "StartUp.h"
#include "TempTree.h"
#include <QtTest>
#include <QtWidgets>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnel;
using namespace Qt::StringLiterals;

namespace {

// Runs the main window against a prepared settings place and checks what is on disk once it has
// closed. Each row gets a fresh scratch tree, points QSettings into it, starts the program,
// changes a few controls and closes the window. One test expects a refused save: files and links
// stand as before, and the status text gives the reason. The other expects a successful save,
// compares it with a file QSettings wrote from the same values, and starts the program again to
// read it back.
constexpr std::string_view precious = "[General]\nsomebody=else's file\n";

// How the settings place is laid out before the window starts, and what must still stand
// after it closed.
enum class Layout {
    FileLinkedToAnotherFile,
    FileLinkedToNothing,
    FolderLinkedToAnotherFolder,
    FileWithAnotherHardLink,
    FolderOfAnotherUser,
};

} // namespace

// Lets a test row carry a Layout in a data column. The macro has to stand outside any namespace,
// so it follows the closed unnamed one.
Q_DECLARE_METATYPE(Layout)

class SettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempTree> scratch;

    // The settings of the window started next go under scratch's folder relative.
    void settingsUnder(std::string_view relative) {
        // The path is process-wide and affects only QSettings objects made afterwards, so call
        // this before startQuarnel.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(scratch->path(relative)));
    }

    // Every entry of scratch's folder relative, hidden ones and dangling links too.
    QStringList entriesOf(std::string_view relative) const {
        // QDir::System is what makes a dangling link show up; without it the row with a link to
        // nothing would list an empty folder.
        return QDir(QString::fromStdString(scratch->path(relative)))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    // QtTest calls init and cleanup around every data row, not once per function, so no row sees
    // the files of another.
    void init() { scratch = std::make_unique<TempTree>(); }
    void cleanup() { scratch.reset(); }

    // The column why holds the fragment that both messages, at start and at close, must contain:
    // it names the file or the folder, whichever is at fault.
    void nothingIsWrittenThroughALinkOrIntoAnotherUsersFolder_data() {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QString>("why");
        QTest::newRow("the settings file is a link to another file")
            << Layout::FileLinkedToAnotherFile << u"quarnel.conf 是符号链接"_s;
        QTest::newRow("the settings file is a link to nothing yet")
            << Layout::FileLinkedToNothing << u"quarnel.conf 是符号链接"_s;
        QTest::newRow("the settings folder is a link to another folder")
            << Layout::FolderLinkedToAnotherFolder << u"quarnel 是符号链接"_s;
        QTest::newRow("the settings file has another hard link")
            << Layout::FileWithAnotherHardLink << u"quarnel.conf 还有其他硬链接"_s;
        QTest::newRow("the settings folder is another user's")
            << Layout::FolderOfAnotherUser << u"quarnel 不属于当前用户"_s;
    }

    void nothingIsWrittenThroughALinkOrIntoAnotherUsersFolder() {
        QFETCH(Layout, layout);
        QFETCH(QString, why);
        settingsUnder("config");
        // Made for every layout, even those that never point at it, because the checks after the
        // close read and list elsewhere in all rows.
        scratch->file("elsewhere/quarnel.conf", precious);
        switch (layout) {
        case Layout::FileLinkedToAnotherFile:
            scratch->symlink(scratch->path("elsewhere/quarnel.conf"),
                             "config/quarnel/quarnel.conf");
            break;
        case Layout::FileLinkedToNothing:
            // The target does not exist, so a write that followed the link would create
            // elsewhere/new.conf, which is checked for below.
            scratch->symlink(scratch->path("elsewhere/new.conf"), "config/quarnel/quarnel.conf");
            break;
        case Layout::FolderLinkedToAnotherFolder:
            scratch->folder("config");
            scratch->symlink(scratch->path("elsewhere"), "config/quarnel");
            break;
        case Layout::FileWithAnotherHardLink:
            scratch->folder("config/quarnel");
            // Both names now share one inode: writing in place would change elsewhere/quarnel.conf
            // too, while replacing the file would show in the comparison with before.
            QVERIFY(::link(scratch->path("elsewhere/quarnel.conf").c_str(),
                           scratch->path("config/quarnel/quarnel.conf").c_str()) == 0);
            break;
        case Layout::FolderOfAnotherUser:
            // Root's writes are not held back by the folder's owner or mode, so in this row the
            // refusal has to come from a look at the owner, not from a failed write.
            if (::geteuid() != 0) {
                QSKIP("only root can give a folder to another user");
            }
            scratch->file("config/quarnel/quarnel.conf", precious);
            QVERIFY(::chown(scratch->path("config/quarnel").c_str(), 65534, 65534) == 0);
            break;
        }
        // Read by the same path before the start, so that a write during start-up is caught as
        // well as one at the close.
        const std::string before = scratch->read("config/quarnel/quarnel.conf");

        std::unique_ptr<Quarnel> quarnel = startQuarnel(Remembering::On);
        MainWindow& window = quarnel->window;
        // Taken before any control is touched, since later actions may replace the status text.
        const QString atStart = window.statusEdit->text();
        setEditPathText(window.pathEdit, Text("/srv/site"));
        window.txtCheck->click();
        // Has to be registered before the close that logs the warning. It is also a check: QtTest
        // fails the row if no such message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^设置未保存："_s));
        // A save that is refused must not keep the window from closing.
        QVERIFY(window.close());
        const QString atClose = window.statusEdit->text();

        QCOMPARE(scratch->read("elsewhere/quarnel.conf"), std::string(precious));
        QVERIFY(!scratch->exists("elsewhere/new.conf"));
        QCOMPARE(entriesOf("elsewhere"), QStringList{u"quarnel.conf"_s});
        QCOMPARE(scratch->read("config/quarnel/quarnel.conf"), before);
        QCOMPARE(entriesOf("config/quarnel"), QStringList{u"quarnel.conf"_s}); // no temporary left
        // The listing above shows only names, so it cannot tell the link from a regular file put
        // in its place.
        if (layout == Layout::FileLinkedToAnotherFile || layout == Layout::FileLinkedToNothing) {
            QVERIFY(QFileInfo(QString::fromStdString(scratch->path("config/quarnel/quarnel.conf")))
                        .isSymLink());
        }
        // Said at the start, while the user can still do something about it, and again as the
        // window goes.
        QVERIFY2(atStart.startsWith(u"设置将无法保存："_s) && atStart.contains(why),
                 qPrintable(atStart));
        QVERIFY2(atClose.startsWith(u"设置未保存："_s) && atClose.contains(why),
                 qPrintable(atClose));
    }

    void aSaveWritesWhatQSettingsWouldAndKeepsWhatItDoesNotKnow_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("folderMissing");
        // This row and the next both start from empty content; folderMissing separates them. Here
        // nothing is created, so the save has to make config/quarnel itself.
        QTest::newRow("no settings folder yet") << QByteArray() << true;
        QTest::newRow("an empty settings file") << QByteArray() << false;
        // folder, maximized and size are overwritten by the save, while key under [other] has to
        // survive: size starts as 1000 by 600 and the window is resized to 1100 by 700.
        QTest::newRow("settings of an earlier start and keys of others")
            << QByteArray("[General]\nfolder=/old\n\n[other]\nkey=kept\n\n"
                          "[window]\nmaximized=false\nsize=@Size(1000 600)\n")
            << false;
    }

    void aSaveWritesWhatQSettingsWouldAndKeepsWhatItDoesNotKnow() {
        QFETCH(QByteArray, before);
        QFETCH(bool, folderMissing);
        settingsUnder("config");
        if (!folderMissing) {
            scratch->file("config/quarnel/quarnel.conf", before.toStdString());
        }
        // Starts from the same content as the real file, so foreign keys are expected in the
        // result too. It lies outside config, where it cannot disturb the listing.
        scratch->file("expected.conf", before.toStdString());
        const Text folder("/srv/\xD6\xD0\xCE\xC4 site"); // GBK bytes: not UTF-8
        {
            // The enclosing block ends before the files are compared: the destructor of expected
            // writes out its pending values, and the first window is gone before the second
            // starts.
            std::unique_ptr<Quarnel> quarnel = startQuarnel(Remembering::On);
            MainWindow& window = quarnel->window;
            QCOMPARE(window.statusEdit->text(), QString());
            setEditPathText(window.pathEdit, folder);
            // The last check wants this box checked after a restart, so the click relies on it
            // starting unchecked.
            window.pyCheck->click();
            window.resize(1100, 700);
            window.move(30, 40);
            QVERIFY(window.close());
            QCOMPARE(window.statusEdit->text(), QString());

            // What QSettings writes itself, over the same content, with the same values.
            QSettings expected(QString::fromStdString(scratch->path("expected.conf")),
                               QSettings::IniFormat);
            // Stored as a QByteArray because decoding these bytes as UTF-8 text would lose them.
            // The type matters for the comparison as well, since QSettings writes a byte array
            // differently from a string.
            expected.setValue(u"folder"_s, QByteArray(folder.c_str()));
            // Keys come from the object names. A control added to what the program saves has to be
            // added to these lists too, or the files differ.
            for (QCheckBox* box : {window.aspCheck, window.jsCheck, window.cssCheck,
                                   window.htmCheck, window.htmlCheck, window.txtCheck,
                                   window.phpCheck, window.csCheck, window.pyCheck}) {
                expected.setValue(u"boxes/"_s + box->objectName(), box->isChecked());
            }
            expected.setValue(u"boxes/utf8Check"_s, window.utf8Check->isChecked());
            expected.setValue(u"boxes/variantCombo"_s, window.variantCombo->currentData());
            const OptionsDialog& options = *window.optionsDialog;
            for (QCheckBox* box :
                 {window.autoEncodingCheck, options.matchCaseCheck, options.wholeWordCheck,
                  options.suffixCaseCheck, options.gbkConvertCheck}) {
                expected.setValue(u"boxes/"_s + box->objectName(), box->isChecked());
            }
            for (QLineEdit* edit : {options.moreSuffixesEdit, options.excludeEdit}) {
                expected.setValue(u"texts/"_s + edit->objectName(), edit->text());
            }
            expected.setValue(u"window/maximized"_s, false);
            // Asked of the window rather than repeated as 1100 by 700, so a size or place adjusted
            // by the window system still matches.
            expected.setValue(u"window/size"_s, window.size());
            expected.setValue(u"window/place"_s, window.pos());
        }
        // Compares the whole text, so a missing key, an extra one or another notation of the same
        // value fails.
        QCOMPARE(scratch->read("config/quarnel/quarnel.conf"), scratch->read("expected.conf"));
        QCOMPARE(entriesOf("config/quarnel"), QStringList{u"quarnel.conf"_s});
        std::unique_ptr<Quarnel> again = startQuarnel(Remembering::On);
        QCOMPARE(editPathText(again->window.pathEdit), folder);
        QVERIFY(again->window.pyCheck->isChecked());
    }
};

QTEST_MAIN(SettingsTest)
#include "SettingsTest.moc"
