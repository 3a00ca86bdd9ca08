/*
 * Lets handlers read and write live widgets as plain integers and byte texts. The geometry
 * functions convert between a window's client size and its outer size with a fixed frame, while
 * child controls pass through unchanged. Each write to an edit box goes through one helper that
 * stores the bytes and the text shown as properties on the box, and the readers return those bytes
 * until the shown text differs, then encode what is shown.
 */
#include "ControlProperties.h"

#include "CodePage936.h"
#include "ResultItem.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalBlocker>
#include <algorithm>

namespace quarnel {

namespace {

constexpr int32_t coordinateLimit = 32627;
// The frame the form's outer window sizes were drawn with.
constexpr int32_t frameWidth = 8;
constexpr int32_t frameHeight = 30;
const char* const writtenBytesProperty = "quarnelWrittenBytes";
const char* const writtenShownProperty = "quarnelWrittenShown";

int32_t clampCoordinate(int32_t v) {
    return std::clamp(v, -coordinateLimit, coordinateLimit);
}

int32_t clampSize(int32_t v) {
    return std::clamp(v, 0, coordinateLimit);
}

QByteArray toByteArray(const Text& t) {
    return QByteArray(t.c_str(), static_cast<qsizetype>(t.view().size()));
}

Text toText(const QByteArray& bytes) {
    return Text(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void showText(QLineEdit* edit, const Text& bytes, const QString& shown) {
    edit->setText(shown);
    // What the box shows can differ from shown (length limit), so keep what it really shows.
    edit->setProperty(writtenShownProperty, edit->text());
    // The bytes are kept whole even where the box cut the text short, so a long path still reads
    // back complete.
    edit->setProperty(writtenBytesProperty, toByteArray(bytes));
}

} // namespace

int32_t leftOf(const QWidget* w) {
    return w->x();
}

int32_t topOf(const QWidget* w) {
    return w->y();
}

// A window with a 960 pixel client area reports 968; a child control reports its plain width.
int32_t widthOf(const QWidget* w) {
    return w->isWindow() ? w->width() + frameWidth : w->width();
}

int32_t heightOf(const QWidget* w) {
    return w->isWindow() ? w->height() + frameHeight : w->height();
}

void setLeft(QWidget* w, int32_t left) {
    w->move(clampCoordinate(left), w->y());
}

void setTop(QWidget* w, int32_t top) {
    w->move(w->x(), clampCoordinate(top));
}

void setWidth(QWidget* w, int32_t width) {
    int32_t outer = clampSize(width);
    // The limit applies to the outer width, before the frame comes off: 968 gives a 960 pixel
    // client area, and 5 gives 0 rather than -3.
    w->resize(w->isWindow() ? std::max(outer - frameWidth, 0) : outer, w->height());
}

void setHeight(QWidget* w, int32_t height) {
    int32_t outer = clampSize(height);
    w->resize(w->width(), w->isWindow() ? std::max(outer - frameHeight, 0) : outer);
}

// The bytes last written into edit, while it still shows them.
static std::optional<Text> writtenBytes(const QLineEdit* edit) {
    const QVariant written = edit->property(writtenShownProperty);
    // An unset property reads as an empty string, so without isValid() an empty box never written
    // to would pass for a written one. The comparison is by content: typing a letter and deleting
    // it again brings the written bytes back.
    if (written.isValid() && written.toString() == edit->text()) {
        return toText(edit->property(writtenBytesProperty).toByteArray());
    }
    return std::nullopt;
}

Text editText(const QLineEdit* edit) {
    if (std::optional<Text> written = writtenBytes(edit)) {
        return std::move(*written);
    }
    std::optional<Text> text = encodeCp936(edit->text());
    return text ? std::move(*text) : Text();
}

Text editPathText(const QLineEdit* edit) {
    if (std::optional<Text> written = writtenBytes(edit)) {
        return std::move(*written);
    }
    return toText(QFile::encodeName(edit->text()));
}

void setEditText(QLineEdit* edit, const Text& text) {
    // The decoding may lose characters, which does no harm to reading back, since the original
    // bytes are stored beside it.
    showText(edit, text, decodeCp936Lossy(text.view()));
}

void setEditPathText(QLineEdit* edit, const Text& path) {
    showText(edit, path, decodePathForDisplay(path.view()));
}

bool checked(const QCheckBox* box) {
    return box->isChecked();
}

int32_t selectedIndex(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Asks for the selection, not the current row, because a list can have a current row with
    // nothing selected.
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

Text itemText(const QListWidget* list, int32_t index) {
    // The -1 that selectedIndex gives for no selection ends here too, so callers can pass it on
    // unchecked.
    if (index < 0 || index >= list->count()) {
        return Text();
    }
    const QListWidgetItem* item = list->item(index);
    const QVariant bytes = item->data(pathBytesRole);
    if (bytes.isValid()) {
        return toText(bytes.toByteArray());
    }
    std::optional<Text> text = encodeCp936(item->text());
    return text ? std::move(*text) : Text();
}

QListWidgetItem* addItem(QListWidget* list, const Text& text) {
    auto* item = new ResultItem(text);
    appendResultItem(list, item);
    return item;
}

void clearItems(QListWidget* list) {
    // Removing a selected item would otherwise emit itemSelectionChanged and start a preview.
    const QSignalBlocker quiet(list);
    list->clear();
}

int32_t position(const QProgressBar* bar) {
    return bar->value();
}

void setPosition(QProgressBar* bar, int32_t position) {
    // QProgressBar repaints at once on every new value; held back, the change is painted with
    // everything else the next time events are let through.
    const int value = std::clamp(position, bar->minimum(), bar->maximum());
    // Turning updates back on schedules a repaint even if nothing changed, so an unchanged value
    // leaves before that.
    if (value == bar->value()) {
        return;
    }
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true);
}

} // namespace quarnel
