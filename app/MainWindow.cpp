#include "MainWindow.h"

#include "CodeView.h"
#include "LayoutOnResize.h"
#include "VirtualKey.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <iterator>

using namespace Qt::Literals::StringLiterals;

namespace quarnel {

namespace {

constexpr int createdOuterWidth = 968;
constexpr int createdOuterHeight = 584;
// The form's outer sizes include this frame (see ControlProperties.h).
constexpr int frameWidth = 8;
constexpr int frameHeight = 30;

// List items one pixel taller than the style's own.
class TallerItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
    }
};

template <typename Control> Control* place(Control* c, const char* role, QRect geometry) {
    c->setObjectName(QLatin1String(role));
    c->setGeometry(geometry);
    return c;
}

void setBlackOnWhite(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    w->setPalette(p);
}

void setUpEdit(QLineEdit* edit, bool lineBorder) {
    setBlackOnWhite(edit);
    // A box without the focus shows no selection (it loses it when the focus moves within the
    // window; this hides it while the window is inactive).
    QPalette p = edit->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    edit->setPalette(p);
    if (lineBorder) {
        edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid black; }"));
    }
}

void setUpButton(QPushButton* button) {
    button->setAutoDefault(false);
    button->setDefault(false);
}

} // namespace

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
      resultList(place(new QListWidget(searchGroup), "resultList", {8, 48, 304, 288})),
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
      pyCheck(place(new QCheckBox(u".py"_s, this), "pyCheck", {680, 72, 48, 24})) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quarnel"));
    resize(createdOuterWidth - frameWidth, createdOuterHeight - frameHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - createdOuterWidth) / 2,
             s.y() + (s.height() - createdOuterHeight) / 2);
    }
    setUpControls();
    setUpFocusOrder();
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
    for (QLineEdit* edit : {pathEdit, searchEdit, statusEdit, pasteEdit, convertedEdit}) {
        setUpEdit(edit, edit == pathEdit || edit == statusEdit);
    }
    for (QPushButton* button : {openButton, searchButton, convertButton, directConvertButton}) {
        setUpButton(button);
    }
    searchLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The form's list scrolls only up and down. A path too long for it keeps both ends, the
    // folder it starts from and the file's own name; the whole path is in the tooltip.
    resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultList->setTextElideMode(Qt::ElideMiddle);
    resultList->setItemDelegate(new TallerItemDelegate(resultList));
    // Every line is one path in one font, so the view need not measure each line again at
    // every append, which made a long result list quadratic to fill.
    resultList->setUniformItemSizes(true);
    // The warning sign of a file left unchanged fits the line instead of making it taller.
    const int lineHeight = resultList->fontMetrics().height();
    resultList->setIconSize(QSize(lineHeight, lineHeight));
    setBlackOnWhite(resultList);

    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
}

void MainWindow::setUpFocusOrder() {
    QWidget* const order[] = {
        pathEdit,   openButton, searchEdit,    searchButton,
        resultList, statusEdit, convertButton, aspCheck,
        jsCheck,    cssCheck,   htmCheck,      htmlCheck,
        txtCheck,   pasteEdit,  convertedEdit, directConvertButton,
        phpCheck,   utf8Check,  codeView,      csCheck,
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
    connect(convertButton, &QPushButton::clicked, this,
            [this, call] { call(handlers.runConvert); });
    connect(directConvertButton, &QPushButton::clicked, this,
            [this, call] { call(handlers.directConvert); });
    // The program's own changes go through ControlProperties.h, which keeps this signal quiet.
    connect(resultList, &QListWidget::itemSelectionChanged, this,
            [this, call] { call(handlers.previewSelection); });
    // Watching the whole application sees Esc before any control does, so the editing
    // component cannot keep it; it also sees the key releases of pasteEdit.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    if (handlers.stopRun) {
        handlers.stopRun();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A run under way ends at its next pump; its walk need not finish the tree first.
    if (handlers.stopRun) {
        handlers.stopRun();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOnResize(*this);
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
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && widget->window() == this;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (isEscapeForThisWindow(watched, event)) {
        close();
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
