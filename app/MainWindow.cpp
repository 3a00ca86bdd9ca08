#include "MainWindow.h"

#include "CodeView.h"
#include "ControlProperties.h"
#include "FormScroll.h"
#include "LayoutOnResize.h"
#include "OptionsDialog.h"
#include "Readability.h"
#include "ResultItem.h"
#include "TraditionalConversion.h"
#include "VirtualKey.h"
#include "WindowPlacement.h"
#include "WindowSettings.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QUrl>
#include <Qsci/qsciscintilla.h>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace quarnel {

namespace {

constexpr int createdOuterWidth = 968;
constexpr int createdOuterHeight = 584;
// The form's outer sizes include this frame (see ControlProperties.h).
constexpr int frameWidth = 8;
constexpr int frameHeight = 30;
// 9 points at the 96 dots per inch of the form's pixels.
constexpr int formFontPixels = 12;
const QString simplifiedChineseFamily = u"Noto Sans CJK SC"_s;
const QString searchCaption = u"查找"_s;
const QString convertCaption = u"简体转繁体"_s;
const QString stopCaption = u"停止"_s;

template <typename Control> Control* place(Control* c, const char* role, QRect geometry) {
    c->setObjectName(QLatin1String(role));
    c->setGeometry(geometry);
    return c;
}

void setUpButton(QPushButton* button) {
    button->setAutoDefault(false);
    button->setDefault(false);
}

// The exact bytes of a local file's URL: percent-decoded, so that a name that is not UTF-8
// keeps its bytes.
Text localPathBytes(const QUrl& url) {
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return Text(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// How a drop is taken: as a copy, else as a link, never as a move, which would have the
// source (a file manager) delete what was dragged; none when the drag offers neither.
Qt::DropAction takenAction(Qt::DropActions offered) {
    if (offered & Qt::CopyAction) {
        return Qt::CopyAction;
    }
    if (offered & Qt::LinkAction) {
        return Qt::LinkAction;
    }
    return Qt::IgnoreAction;
}

std::vector<Text> localPaths(const QMimeData* data) {
    std::vector<Text> paths;
    if (data != nullptr) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                paths.push_back(localPathBytes(url));
            }
        }
    }
    return paths;
}

} // namespace

namespace {

constexpr int iconSizes[] = {16, 32, 48, 64, 128, 256};

// Decodes the icon's images only when one is first drawn: adding a file to a QIcon decodes it
// at once, and start-up would wait on six images the window may never show (a window system
// that takes the icon asks for every size when the window is mapped). Copies of the icon share
// one engine, so the images are decoded once.
class IconOnDemand final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int size : iconSizes) {
            sizes.append(QSize(size, size));
        }
        return sizes;
    }
    bool isNull() override { return false; }
    QString key() const override { return u"quarnel"_s; }
    QIconEngine* clone() const override { return new IconOnDemand(); }

private:
    const QIcon& loaded() {
        if (icon_.isNull()) {
            for (int size : iconSizes) {
                icon_.addFile(u":/quarnel/icons/quarnel-%1.png"_s.arg(size), QSize(size, size));
            }
        }
        return icon_;
    }

    QIcon icon_;
};

} // namespace

QIcon quarnelIcon() {
    return QIcon(new IconOnDemand());
}

QFont withSimplifiedChinese(QFont font) {
    // The family the desktop's name stands for: a generic name such as "Sans Serif" is no
    // family of its own, and in a list it would be passed over for the next. A family with
    // Chinese glyphs of its own would draw them in its own forms, so the Simplified family
    // goes first then; otherwise it is the fallback, ahead of the locale's choice.
    const QString family = QFontInfo(font).family();
    QStringList families = {family};
    if (family != simplifiedChineseFamily) {
        if (QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese)) {
            families.prepend(simplifiedChineseFamily);
        } else {
            families.append(simplifiedChineseFamily);
        }
    }
    font.setFamilies(families);
    return font;
}

QFont formFont() {
    QFont font = withSimplifiedChinese(QApplication::font());
    font.setPixelSize(formFontPixels);
    return font;
}

MainWindow::MainWindow()
    : pathGroup(place(new QGroupBox(u"文件路径"_s, this), "pathGroup", {8, 8, 944, 56})),
      pathEdit(place(new QLineEdit(pathGroup), "pathEdit", {16, 17, 848, 24})),
      openButton(place(new QPushButton(u"打开"_s, pathGroup), "openButton", {878, 16, 48, 24})),
      searchGroup(place(new QGroupBox(u"文件查找"_s, this), "searchGroup", {8, 160, 320, 344})),
      contentGroup(place(new QGroupBox(u"内容显示"_s, this), "contentGroup", {328, 160, 628, 344})),
      searchEdit(place(new QLineEdit(searchGroup), "searchEdit", {96, 16, 168, 24})),
      searchLabel(
          place(new QLabel(u"查找字符串："_s, searchGroup), "searchLabel", {15, 16, 73, 24})),
      searchButton(
          place(new QPushButton(u"查找"_s, searchGroup), "searchButton", {266, 16, 48, 24})),
      resultList(place(new ResultList(searchGroup), "resultList", {8, 48, 304, 288})),
      progressBar(place(new QProgressBar(this), "progressBar", {0, 530, 960, 24})),
      statusEdit(place(new QLineEdit(this), "statusEdit", {0, 506, 960, 24})),
      convertButton(
          place(new QPushButton(u"简体转繁体"_s, this), "convertButton", {864, 64, 88, 24})),
      aspCheck(place(new QCheckBox(u".asp"_s, this), "aspCheck", {64, 72, 72, 16})),
      jsCheck(place(new QCheckBox(u".js"_s, this), "jsCheck", {152, 72, 64, 16})),
      cssCheck(place(new QCheckBox(u".css"_s, this), "cssCheck", {232, 72, 64, 16})),
      htmCheck(place(new QCheckBox(u".htm"_s, this), "htmCheck", {312, 72, 64, 16})),
      htmlCheck(place(new QCheckBox(u".html"_s, this), "htmlCheck", {392, 72, 72, 16})),
      txtCheck(place(new QCheckBox(u".txt"_s, this), "txtCheck", {479, 67, 72, 24})),
      pasteEdit(place(new QLineEdit(this), "pasteEdit", {40, 104, 248, 32})),
      convertedEdit(place(new QLineEdit(this), "convertedEdit", {320, 104, 256, 32})),
      directConvertButton(
          place(new QPushButton(u"直接转换"_s, this), "directConvertButton", {592, 104, 64, 24})),
      phpCheck(place(new QCheckBox(u".php"_s, this), "phpCheck", {560, 70, 56, 24})),
      utf8Check(place(new QCheckBox(u"UFT-8"_s, this), "utf8Check", {864, 136, 80, 16})),
      codeView(place(new CodeView(contentGroup), "codeView", {4, 18, 620, 320})),
      csCheck(place(new QCheckBox(u"cs"_s, this), "csCheck", {624, 72, 48, 24})),
      pyCheck(place(new QCheckBox(u".py"_s, this), "pyCheck", {680, 72, 48, 24})),
      variantCombo(place(new QComboBox(this), "variantCombo", {664, 104, 104, 24})),
      variantNote(place(new QLabel(u"会改变文字长度"_s, this), "variantNote", {664, 130, 104, 18})),
      autoEncodingCheck(
          place(new QCheckBox(u"自动识别编码"_s, this), "autoEncodingCheck", {770, 136, 94, 16})),
      optionsButton(place(new QPushButton(u"选项"_s, this), "optionsButton", {752, 66, 64, 24})),
      optionsDialog(new OptionsDialog(this)), openFileAction(new QAction(u"打开文件"_s, this)),
      openFolderAction(new QAction(u"打开所在文件夹"_s, this)),
      copyPathAction(new QAction(u"复制路径"_s, this)),
      undoAction(new QAction(u"撤销上次转换"_s, this)), formScroll_(new FormScroll(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quarnel"));
    // The application's icon when start-up has set it: the same images, decoded once.
    setWindowIcon(QApplication::windowIcon().isNull() ? quarnelIcon() : QApplication::windowIcon());
    setFont(formFont());
    resize(createdOuterWidth - frameWidth, createdOuterHeight - frameHeight);
    // The window manager keeps the window at least as large as the form while it is dragged;
    // layoutOnResize still holds the minimum for every other way the size can change.
    setMinimumSize(createdOuterWidth - frameWidth, createdOuterHeight - frameHeight);
    move(initialPlace(QSize(createdOuterWidth, createdOuterHeight)));
    setAcceptDrops(true);
    setUpControls();
    setUpColours();
    setUpAccessibleNames();
    setUpFocusOrder();
    setUpResultMenu();
    connectEvents();
}

void MainWindow::setUpControls() {
    // The frame runs through the middle of the title, as the form was drawn, so that the
    // controls placed near the top of a group sit inside its frame.
    for (QGroupBox* group : {pathGroup, searchGroup, contentGroup}) {
        group->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); margin-top: 0.5em; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
    }
    // The form's plain one-pixel line, in the colour of the text it frames.
    for (QLineEdit* edit : {pathEdit, statusEdit}) {
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(text); }"));
    }
    for (QPushButton* button :
         {openButton, searchButton, convertButton, directConvertButton, optionsButton}) {
        setUpButton(button);
    }
    autoEncodingCheck->setToolTip(
        u"每个文件按它本身的编码查找和显示：UTF-8 文件按 UTF-8，其他文件按 GBK；"
        u"勾选后“UFT-8”不起作用"_s);
    optionsButton->setToolTip(u"其他扩展名、排除的文件夹、区分大小写、全字匹配、GBK 文件的转换"_s);
    searchLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    searchLabel->setBuddy(searchEdit);

    resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The form's list scrolls only up and down. A path too long for it keeps both ends, the
    // folder it starts from and the file's own name; the whole path is in the tooltip.
    resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultList->setTextElideMode(Qt::ElideMiddle);
    resultList->setItemDelegate(new ResultLineDelegate(resultList));
    // Every line is one path in one font, so the view need not measure each line again at
    // every append, which made a long result list quadratic to fill.
    resultList->setUniformItemSizes(true);
    // The sign of a conversion's outcome fits the line instead of making it taller.
    const int lineHeight = resultList->fontMetrics().height();
    resultList->setIconSize(QSize(lineHeight, lineHeight));

    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    setUpVariantCombo();
}

void MainWindow::setUpColours() {
    // Every colour comes from the desktop's palette. A selection's text stays readable on its
    // highlight; and a box without the focus shows no selection (it loses it when the focus
    // moves within the window; this hides it while the window is inactive), drawn in the
    // box's own colours.
    // Set on each control that shows a selection: the group boxes' style sheets keep their
    // controls from inheriting the window's palette.
    setPalette(readableSelection(QApplication::palette(this)));
    resultList->setPalette(readableSelection(QApplication::palette(resultList)));
    for (QLineEdit* edit : {pathEdit, searchEdit, statusEdit, pasteEdit, convertedEdit}) {
        QPalette p = readableSelection(QApplication::palette(edit));
        p.setColor(QPalette::Inactive, QPalette::Highlight,
                   p.color(QPalette::Active, QPalette::Base));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   p.color(QPalette::Active, QPalette::Text));
        edit->setPalette(p);
    }
}

void MainWindow::setUpAccessibleNames() {
    // A box without a caption is named by the caption or label that stands for it.
    pathEdit->setAccessibleName(pathGroup->title());
    searchEdit->setAccessibleName(u"查找字符串"_s);
    resultList->setAccessibleName(u"查找结果"_s);
    codeView->setAccessibleName(contentGroup->title());
    // The text itself, which has the focus while the user reads or selects in it.
    codeView->editor()->setAccessibleName(u"文件内容"_s);
    statusEdit->setAccessibleName(u"状态"_s);
    progressBar->setAccessibleName(u"进度"_s);
    variantCombo->setAccessibleName(u"转换方式"_s);
    variantCombo->setAccessibleDescription(u"简体转繁体和直接转换按此方式转换"_s);
    variantNote->setAccessibleName(u"转换方式说明"_s);
    pasteEdit->setAccessibleName(u"要转换的文本"_s);
    convertedEdit->setAccessibleName(u"转换后的文本"_s);
    autoEncodingCheck->setAccessibleName(autoEncodingCheck->text());
    optionsButton->setAccessibleName(u"选项"_s);
}

void MainWindow::setUpResultMenu() {
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setShortcutContext(Qt::WidgetShortcut);
    undoAction->setShortcutVisibleInContextMenu(true);
    resultList->addAction(undoAction);
    resultList->setContextMenuPolicy(Qt::CustomContextMenu);
}

void MainWindow::showResultMenu(const QPoint& at) {
    // The line under the pointer becomes the selected one, as a click would make it.
    if (QListWidgetItem* item = resultList->itemAt(at); item != nullptr && !item->isSelected()) {
        resultList->setCurrentItem(item);
    }
    const bool selected = selectedIndex(resultList) >= 0;
    for (QAction* action : {openFileAction, openFolderAction, copyPathAction}) {
        action->setEnabled(selected);
    }
    QMenu menu(this);
    menu.addActions({openFileAction, openFolderAction, copyPathAction});
    menu.addSeparator();
    menu.addAction(undoAction);
    menu.exec(resultList->viewport()->mapToGlobal(at));
}

void MainWindow::showRun(std::optional<RunKind> run) {
    searchButton->setText(run == RunKind::Search ? stopCaption : searchCaption);
    convertButton->setText(run == RunKind::Convert ? stopCaption : convertCaption);
    searchButton->setEnabled(!run || run == RunKind::Search);
    convertButton->setEnabled(!run || run == RunKind::Convert);
    undoAction->setEnabled(!run);
    if (run) {
        statusLine_.runStarted(*run);
    } else {
        statusLine_.runEnded();
    }
    if (!run) {
        // Every row the run listed is in place for whatever reads the list next.
        resultList->layOutAppendedRowsNow();
    }
}

void MainWindow::setUpVariantCombo() {
    // The default first; then the table alone, the one that always gives today's bytes; then
    // the regional ones, the one that rewords last.
    for (ConversionVariant variant : conversionVariants) {
        variantCombo->addItem(
            QString::fromUtf8(variantLabel(variant).data(),
                              static_cast<qsizetype>(variantLabel(variant).size())),
            QString::fromLatin1(variantName(variant).data(),
                                static_cast<qsizetype>(variantName(variant).size())));
    }
    variantCombo->setCurrentIndex(0);
    variantCombo->setToolTip(u"简体转繁体和直接转换的方式：\n"
                             "繁体：按字表逐字转换，一字多繁时按词语判断（头发→頭髮，干部→幹部）\n"
                             "逐字：只按字表逐字转换\n"
                             "台湾正体：台湾标准字形，按词语判断，引号改为「」『』\n"
                             "香港繁体：香港标准字形，按词语判断，引号改为「」『』\n"
                             "台湾用语：台湾字形和用语（软件→軟體），会改变文字长度"_s);
    variantNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    variantNote->setVisible(false);
    connect(variantCombo, &QComboBox::currentIndexChanged, this, [this] {
        const std::optional<ConversionVariant> chosen =
            variantNamed(variantCombo->currentData().toString().toStdString());
        variantNote->setVisible(chosen && variantChangesLength(*chosen));
    });
}

void MainWindow::setUpFocusOrder() {
    QWidget* const order[] = {
        pathEdit,
        openButton,
        searchEdit,
        searchButton,
        resultList,
        statusEdit,
        convertButton,
        optionsButton,
        aspCheck,
        jsCheck,
        cssCheck,
        htmCheck,
        htmlCheck,
        txtCheck,
        pasteEdit,
        convertedEdit,
        directConvertButton,
        variantCombo,
        phpCheck,
        utf8Check,
        autoEncodingCheck,
        codeView,
        csCheck,
        pyCheck,
    };
    for (size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void MainWindow::connectEvents() {
    auto call = [](const std::function<void()>& handler) {
        if (handler) {
            handler();
        }
    };
    connect(openButton, &QPushButton::clicked, this, [this, call] { call(handlers.pickFolder); });
    connect(searchButton, &QPushButton::clicked, this, [this, call] { call(handlers.runSearch); });
    connect(searchEdit, &QLineEdit::returnPressed, this,
            [this, call] { call(handlers.startSearch); });
    connect(convertButton, &QPushButton::clicked, this,
            [this, call] { call(handlers.runConvert); });
    connect(directConvertButton, &QPushButton::clicked, this,
            [this, call] { call(handlers.directConvert); });
    connect(optionsButton, &QPushButton::clicked, optionsDialog, &OptionsDialog::showBeside);
    // Each file read as what it is leaves the UFT-8 box nothing to say.
    connect(autoEncodingCheck, &QCheckBox::toggled, utf8Check,
            [this](bool on) { utf8Check->setEnabled(!on); });
    // The program's own changes go through ControlProperties.h, which keeps this signal quiet.
    // The list tells of a change in the middle of its own handling of the key or click that
    // made it, and a key handled while the preview lets events through would be undone when
    // that handling goes on: the preview waits until the list is done, then shows whatever
    // is selected by then.
    connect(resultList, &QListWidget::itemSelectionChanged, this, &MainWindow::queuePreview);
    // The preview reads the file as the box says: ticking it shows the file read anew.
    connect(utf8Check, &QCheckBox::toggled, this, [this] {
        if (selectedIndex(resultList) >= 0) {
            queuePreview();
        }
    });
    connect(resultList, &QListWidget::itemDoubleClicked, this,
            [this, call] { call(handlers.openSelectedFile); });
    connect(resultList, &QWidget::customContextMenuRequested, this, &MainWindow::showResultMenu);
    connect(openFileAction, &QAction::triggered, this,
            [this, call] { call(handlers.openSelectedFile); });
    connect(openFolderAction, &QAction::triggered, this,
            [this, call] { call(handlers.openSelectedFolder); });
    connect(copyPathAction, &QAction::triggered, this,
            [this, call] { call(handlers.copySelectedPath); });
    connect(undoAction, &QAction::triggered, this,
            [this, call] { call(handlers.undoLastConversion); });
    // Watching the whole application sees Esc before any control does, so the editing
    // component cannot keep it; it also sees the key releases of pasteEdit.
    qApp->installEventFilter(this);
    // A control that gets the focus in a form scrolled out of sight comes into sight.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { formScroll_->ensureVisible(now); });
}

void MainWindow::queuePreview() {
    if (previewQueued_) {
        return;
    }
    previewQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            previewQueued_ = false;
            if (handlers.previewSelection) {
                handlers.previewSelection();
            }
        },
        Qt::QueuedConnection);
}

void MainWindow::fitToScreen() {
    // The screen the title bar starts on, where the window was placed.
    const QScreen* on = QGuiApplication::screenAt(pos() + QPoint(frameWidth, frameHeight / 2));
    if (on == nullptr) {
        on = QGuiApplication::primaryScreen();
    }
    if (on == nullptr) {
        return;
    }
    const QRect available = on->availableGeometry();
    const QSize frame(frameWidth, frameHeight);
    setMinimumSize(QSize(createdOuterWidth, createdOuterHeight).boundedTo(available.size()) -
                   frame);
    if (isMaximized() || isFullScreen()) {
        return;
    }
    const QRect outer(pos(), size() + frame);
    const QRect fitted = fittedToScreen(outer, available);
    if (fitted != outer) {
        resize(fitted.size() - frame);
        move(fitted.topLeft());
    }
}

MainWindow::~MainWindow() {
    // The focus moves on while the controls go, after this part of the window has gone.
    disconnect(focusWatch_);
    if (handlers.stopRun) {
        handlers.stopRun();
    }
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) {
        resultList->layOutAppendedRows();
    }
    return QWidget::event(event);
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The desktop's palette changed: the boxes' own colours follow it.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        setUpColours();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (handlers.mayClose && !handlers.mayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (remembersSettings_) {
        saveWindowSettings(*this);
    }
    // A run under way ends at its next pump; its walk need not finish the tree first.
    if (handlers.stopRun) {
        handlers.stopRun();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout places the controls where the form has them, so it starts from the form
    // scrolled back; the form then scrolls in a window smaller than it.
    formScroll_->unscroll();
    layoutOnResize(*this);
    formScroll_->fit(
        size().expandedTo(QSize(createdOuterWidth - frameWidth, createdOuterHeight - frameHeight)));
}

bool MainWindow::isForThisWindow(QObject* watched) const {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && widget->window() == this;
}

bool MainWindow::isEscapeForThisWindow(QObject* watched, QEvent* event) const {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<const QKeyEvent*>(event);
    constexpr Qt::KeyboardModifiers held =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key->key() != Qt::Key_Escape || (key->modifiers() & held) != 0) {
        return false;
    }
    return isForThisWindow(watched);
}

void MainWindow::moveFocusOut(bool forward) {
    QWidget* from = QApplication::focusWidget();
    if (from == nullptr || from->window() != this) {
        return;
    }
    // The code view's own parts are one stop of the order, the code view itself.
    if (codeView->isAncestorOf(from)) {
        from = codeView;
    }
    QWidget* to = from;
    do {
        to = forward ? to->nextInFocusChain() : to->previousInFocusChain();
    } while (to != from &&
             !((to->focusPolicy() & Qt::TabFocus) && to->isVisible() && to->isEnabled() &&
               to->window() == this && !codeView->isAncestorOf(to)));
    to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

bool MainWindow::handleDrag(QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A box would take a dropped folder for text; the window takes it as the folder.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (localPaths(drag->mimeData()).empty()) {
            return false;
        }
        const Qt::DropAction action = takenAction(drag->possibleActions());
        if (action == Qt::IgnoreAction) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<Text> paths = localPaths(drop->mimeData());
        if (paths.empty()) {
            return false;
        }
        const Qt::DropAction action = takenAction(drop->possibleActions());
        if (action == Qt::IgnoreAction) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(action);
        drop->accept();
        if (handlers.dropPaths) {
            handlers.dropPaths(paths);
        }
        return true;
    }
    default:
        return false;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (isEscapeForThisWindow(watched, event)) {
        close();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isForThisWindow(watched)) {
        // Tab stays in the code view as designed; Ctrl+Tab and Ctrl+Shift+Tab leave it (and
        // move on from any other control too).
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool ctrlOnly =
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
            Qt::ControlModifier;
        if (ctrlOnly && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            moveFocusOut(!back);
            return true;
        }
    }
    if (isForThisWindow(watched) && handleDrag(event)) {
        return true;
    }
    if (watched == pasteEdit && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // A held key repeats press and release; the release that counts is the last one.
        if (!key->isAutoRepeat() && handlers.pasteFromClipboard) {
            handlers.pasteFromClipboard(virtualKeyCode(key->key(), key->modifiers()),
                                        modifierState(key->modifiers()));
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quarnel
