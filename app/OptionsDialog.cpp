/*
 * Builds a settings dialog whose controls are themselves the state: nothing is copied out on
 * closing, and there is no accept or cancel step. The constructor makes the controls, gives them
 * their starting values and then arranges them in three groups above the close button.
 * showBeside() leads through show() to setVisible(), which picks the size on the first showing
 * only.
 */
#include "OptionsDialog.h"

#include "FolderWalk.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace quarnel {

namespace {

// Hands back the pointer it was given with its own type, so a control can be made, named and
// stored in a const member within one initializer. role is read as Latin-1, so it must stay plain
// ASCII.
template <typename Control>
Control* named(Control* c, const char* role, const QString& accessible, const QString& tip) {
    c->setObjectName(QLatin1String(role));
    c->setAccessibleName(accessible);
    c->setToolTip(tip);
    return c;
}

} // namespace

OptionsDialog::OptionsDialog(QWidget* parent)
    : QDialog(parent),
      matchCaseCheck(
          named(new QCheckBox(u"区分大小写"_s, this), "matchCaseCheck", u"区分大小写"_s,
                u"查找时英文字母的大小写须与查找字符串一致；不勾选时 abc 也能找到 ABC"_s)),
      wholeWordCheck(named(new QCheckBox(u"全字匹配"_s, this), "wholeWordCheck", u"全字匹配"_s,
                           u"以英文字母、数字或下划线开头或结尾的查找字符串，不在更长的单词中找："
                           u"查 id 时不找 idx 里的 id"_s)),
      moreSuffixesEdit(named(new QLineEdit(this), "moreSuffixesEdit", u"其他扩展名"_s,
                             u"查找和转换除九个扩展名外还要包括的文件，如 .ts .vue .md .json；"
                             u"用空格或逗号分开"_s)),
      suffixCaseCheck(named(new QCheckBox(u"扩展名不区分大小写"_s, this), "suffixCaseCheck",
                            u"扩展名不区分大小写"_s,
                            u"勾选后 .txt 也包括 README.TXT，.vue 也包括 App.VUE"_s)),
      excludeEdit(named(new QLineEdit(this), "excludeEdit", u"排除的文件夹"_s,
                        u"查找和转换时跳过的文件夹：名称（任何一层中这个名字的文件夹都跳过），"
                        u"或以 / 或 ~/ 开头的完整路径；用空格分开，含空格的用双引号括起来"_s)),
      gbkConvertCheck(named(new QCheckBox(u"GBK 文件也转换（按 GBK 写回）"_s, this),
                            "gbkConvertCheck", u"GBK 文件也转换"_s,
                            u"不是 UTF-8 的文件，若整个是 GBK 编码（不是 Big5 等），"
                            u"也转换为繁体并仍按 GBK 写回；GBK 中没有的繁体字保留简体"_s)),
      closeButton(named(new QPushButton(u"关闭"_s, this), "closeButton", u"关闭"_s,
                        u"关闭选项窗口；所做的更改已经生效"_s)) {
    setObjectName(u"optionsDialog"_s);
    setWindowTitle(u"选项"_s);
    setModal(false);
    matchCaseCheck->setChecked(true);
    excludeEdit->setText(QString::fromUtf8(defaultExcludedFolders()));
    moreSuffixesEdit->setPlaceholderText(u".ts .vue .md .json"_s);
    // Push buttons in a QDialog are auto-default unless told otherwise, so without this Enter in
    // either line edit would press 关闭.
    closeButton->setAutoDefault(false);

    auto* search = new QGroupBox(u"查找"_s, this);
    auto* searchRows = new QVBoxLayout(search);
    // The boxes were made as children of the dialog; adding them to a group's layout moves them
    // under that group, which then owns them.
    searchRows->addWidget(matchCaseCheck);
    searchRows->addWidget(wholeWordCheck);

    auto* files = new QGroupBox(u"文件"_s, this);
    auto* fileRows = new QFormLayout(files);
    auto* moreLabel = new QLabel(u"其他扩展名："_s, files);
    moreLabel->setBuddy(moreSuffixesEdit);
    fileRows->addRow(moreLabel, moreSuffixesEdit);
    // The empty label keeps the box in the field column, directly under the line edit it
    // qualifies.
    fileRows->addRow(QString(), suffixCaseCheck);
    auto* excludeLabel = new QLabel(u"排除："_s, files);
    excludeLabel->setBuddy(excludeEdit);
    fileRows->addRow(excludeLabel, excludeEdit);

    auto* convert = new QGroupBox(u"简体转繁体"_s, this);
    auto* convertRows = new QVBoxLayout(convert);
    convertRows->addWidget(gbkConvertCheck);

    auto* rows = new QVBoxLayout(this);
    rows->addWidget(search);
    rows->addWidget(files);
    rows->addWidget(convert);
    rows->addWidget(closeButton, 0, Qt::AlignRight);
    // close() only hides the dialog, as delete-on-close is not set here, so the controls keep
    // their values for the runs and for the next showing.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void OptionsDialog::setVisible(bool visible) {
    // The resize comes before the base call, so the dialog appears at its final size. sized_
    // limits it to the first showing; a size the user chose later survives closing and reopening.
    if (visible && !sized_) {
        sized_ = true;
        resize(520, sizeHint().height());
    }
    QDialog::setVisible(visible);
}

void OptionsDialog::showBeside() {
    // Only while hidden: if the dialog is already open, the user may be typing in one of these
    // fields, and the cursor must not jump.
    if (!isVisible()) {
        // The lists read from their start.
        moreSuffixesEdit->setCursorPosition(0);
        excludeEdit->setCursorPosition(0);
    }
    show();
    raise();
    activateWindow();
}

} // namespace quarnel
