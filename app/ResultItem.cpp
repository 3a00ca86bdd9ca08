/*
 * Holds one result line as raw path bytes plus a kind and an outcome number, and answers the
 * view's questions from them on demand. The public constructors fold their outcome into that pair;
 * reason() turns it back into the right enum, and data() uses its answer to decide on both the
 * icon and the tooltip. Roles not answered here fall through to the base item.
 */
#include "ResultItem.h"

#include "CodePage936.h"

#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

namespace quarnel {

namespace {

// The sign of a line whose file was left as it was. Made once, so every marked line holds the
// same icon and the view renders it once; let go with the application, which made it.
const QIcon& warningIcon() {
    static std::optional<QIcon> icon;
    if (!icon) {
        icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        // The static would otherwise outlive the application; the routine empties it while
        // QApplication is being destroyed.
        qAddPostRoutine([] { icon.reset(); });
    }
    return *icon;
}

} // namespace

ResultItem::ResultItem(const Text& path) : ResultItem(path.view(), Kind::Found, 0) {}

ResultItem::ResultItem(const Text& path, ConvertOutcome outcome)
    : ResultItem(path.view(), Kind::Converted, static_cast<int>(outcome)) {}

ResultItem::ResultItem(const Text& path, UndoOutcome outcome)
    : ResultItem(path.view(), Kind::Undone, static_cast<int>(outcome)) {}

// The null parent leaves the item outside any list until it is added. The outcome must fit in 8
// bits and the path's length in 32; the bytes have no terminator, so size_ alone marks their end.
ResultItem::ResultItem(std::string_view path, Kind kind, int outcome)
    : QListWidgetItem(nullptr, UserType), kind_(kind), outcome_(static_cast<uint8_t>(outcome)),
      size_(static_cast<uint32_t>(path.size())),
      path_(std::make_unique_for_overwrite<char[]>(path.size())) {
    std::copy(path.begin(), path.end(), path_.get());
}

// The base copy does not join the other item's list. The bytes get a block of their own, since a
// unique_ptr cannot be shared.
ResultItem::ResultItem(const ResultItem& other)
    : QListWidgetItem(other), kind_(other.kind_), outcome_(other.outcome_), size_(other.size_),
      path_(std::make_unique_for_overwrite<char[]>(other.size_)) {
    std::copy(other.path().begin(), other.path().end(), path_.get());
}

std::optional<std::string_view> ResultItem::reason() const {
    switch (kind_) {
    case Kind::Found:
        break;
    case Kind::Converted:
        // outcome_ has a meaning only together with kind_, so the cast must match the case.
        if (const auto outcome = static_cast<ConvertOutcome>(outcome_); !isConverted(outcome)) {
            return outcomeInfo(outcome).reason;
        }
        break;
    case Kind::Undone:
        if (const auto outcome = static_cast<UndoOutcome>(outcome_); !isBackToOriginal(outcome)) {
            return undoOutcomeInfo(outcome).reason;
        }
        break;
    }
    return std::nullopt;
}

QVariant ResultItem::data(int role) const {
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return decodePathForDisplay(path());
    case Qt::DecorationRole:
        if (reason()) {
            return warningIcon();
        }
        break;
    case Qt::ToolTipRole:
        if (const std::optional<std::string_view> why = reason()) {
            return decodePathForDisplay(path()) + u'\n' +
                   QString::fromUtf8(why->data(), static_cast<qsizetype>(why->size()));
        }
        break;
    case pathBytesRole:
        // This QByteArray constructor copies the bytes, so the value stays valid after the item is
        // deleted.
        return QByteArray(path_.get(), static_cast<qsizetype>(size_));
    case outcomeRole:
        // A line of another kind falls through to the base, so an undo's number is never read as a
        // conversion's.
        if (kind_ == Kind::Converted) {
            return static_cast<int>(outcome_);
        }
        break;
    case undoOutcomeRole:
        if (kind_ == Kind::Undone) {
            return static_cast<int>(outcome_);
        }
        break;
    default:
        break;
    }
    return QListWidgetItem::data(role);
}

QListWidgetItem* ResultItem::clone() const {
    return new ResultItem(*this);
}

void appendResultItem(QListWidget* list, ResultItem* item) {
    // Blocks the list's own signals until return; its model is a separate object and still tells
    // the view about the new row.
    const QSignalBlocker quiet(list);
    list->addItem(item);
}

} // namespace quarnel
