#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace quarnel {

// The settings that change rarely, behind the window's 选项 button: the search's letter case
// and whole words, the further suffixes and their case, the folders a walk passes over, and
// GBK files in the conversion. Not modal, and every change counts at once, as a box of the
// form does: the runs read these controls as they read the form's.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent);

    QCheckBox* const matchCaseCheck;   // 区分大小写, ticked as the form searches
    QCheckBox* const wholeWordCheck;   // 全字匹配
    QLineEdit* const moreSuffixesEdit; // 其他扩展名
    QCheckBox* const suffixCaseCheck;  // 扩展名不区分大小写
    QLineEdit* const excludeEdit;      // 排除, filled with defaultExcludedFolders()
    QCheckBox* const gbkConvertCheck;  // GBK 文件按 GBK 转换
    QPushButton* const closeButton;

    // Shows the dialog beside its window, or brings it forward when it shows already.
    void showBeside();

    // Sized when first shown rather than when made: the window starts sooner.
    void setVisible(bool visible) override;

private:
    bool sized_ = false;
};

} // namespace quarnel
