#pragma once

#include "Text.h"

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QWidget;

namespace quarnel {

// The properties that handlers read and write, read from and written to the live controls.

// Place and size as the form counts them: a control's own rectangle within its parent's
// client area; for the main window its outer place and size, the client size plus the 8 x 30
// frame the form was drawn for, whatever frame the window manager draws.
int32_t leftOf(const QWidget* w);
int32_t topOf(const QWidget* w);
int32_t widthOf(const QWidget* w);
int32_t heightOf(const QWidget* w);

// Clamped to -32627..32627; the other coordinate and the size stay.
void setLeft(QWidget* w, int32_t left);
void setTop(QWidget* w, int32_t top);
// Above 32627 gives 32627, below 0 gives 0; the other dimension and the place stay.
void setWidth(QWidget* w, int32_t width);
void setHeight(QWidget* w, int32_t height);

// The content of an edit box; absent when it is empty or holds a character without a code
// page 936 form. While the box shows what setEditText or setEditPathText last put there, the
// exact bytes written come back, even bytes that are not code page 936.
Text editText(const QLineEdit* edit);
// The content of an edit box that holds a path: as editText, except that what the user typed
// becomes the file system's own bytes, since it names a file, not text to search for.
Text editPathText(const QLineEdit* edit);
// Replaces the content with text read as code page 936.
void setEditText(QLineEdit* edit, const Text& text);
// Replaces the content with a path, shown decoded for reading (see decodePathForDisplay).
void setEditPathText(QLineEdit* edit, const Text& path);

bool checked(const QCheckBox* box);

// 0-based index of the selected item, -1 when none is.
int32_t selectedIndex(const QListWidget* list);
// The text the item at index was added with; absent for an index below 0 or not below the
// number of items.
Text itemText(const QListWidget* list, int32_t index);
// Appends an item holding exactly text, shown decoded for reading as a path, and gives it. The
// user's selection handler is not called.
QListWidgetItem* addItem(QListWidget* list, const Text& text);
// Removes every item; nothing is selected afterwards. The user's selection handler is not
// called.
void clearItems(QListWidget* list);

int32_t position(const QProgressBar* bar);
// Kept within 0..100.
void setPosition(QProgressBar* bar, int32_t position);

} // namespace quarnel
