#include "ResultItem.h"

#include "CodePage936.h"

#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <cstdint>

namespace quarnel {

namespace {

// The sign of a line whose file was left as it was. Made once, so every marked line holds the
// same icon and the view renders it once; let go with the application, which made it.
const QIcon& warningIcon() {
    static std::optional<QIcon> icon;
    if (!icon) {
        icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        qAddPostRoutine([] { icon.reset(); });
    }
    return *icon;
}

} // namespace

ResultItem::ResultItem(const Text& path) : ResultItem(path.view(), Kind::Found, 0) {}

ResultItem::ResultItem(const Text& path, ConvertOutcome outcome)
    : ResultItem(path.view(), Kind::Converted, static_cast<int>(outcome)) {}

ResultItem::ResultItem(const Text& path, int64_t hits, int64_t firstLine)
    : ResultItem(path.view(), Kind::Found, 0) {
    count_ = static_cast<uint32_t>(std::clamp<int64_t>(hits, 0, UINT32_MAX));
    line_ = static_cast<uint32_t>(std::clamp<int64_t>(firstLine, 0, UINT32_MAX));
}

ResultItem::ResultItem(const Text& path, ConvertOutcome outcome, int32_t kept)
    : ResultItem(path.view(), Kind::Converted, static_cast<int>(outcome)) {
    count_ = static_cast<uint32_t>(std::max(kept, 0));
}

ResultItem::ResultItem(const Text& path, UndoOutcome outcome)
    : ResultItem(path.view(), Kind::Undone, static_cast<int>(outcome)) {}

ResultItem::ResultItem(std::string_view path, Kind kind, int outcome)
    : QListWidgetItem(nullptr, UserType), kind_(kind), outcome_(static_cast<uint8_t>(outcome)),
      size_(static_cast<uint32_t>(path.size())),
      path_(std::make_unique_for_overwrite<char[]>(path.size())) {
    std::copy(path.begin(), path.end(), path_.get());
}

ResultItem::ResultItem(const ResultItem& other)
    : QListWidgetItem(other), kind_(other.kind_), outcome_(other.outcome_), size_(other.size_),
      count_(other.count_), line_(other.line_),
      path_(std::make_unique_for_overwrite<char[]>(other.size_)) {
    std::copy(other.path().begin(), other.path().end(), path_.get());
}

std::optional<std::string_view> ResultItem::reason() const {
    switch (kind_) {
    case Kind::Found:
        break;
    case Kind::Converted:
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

bool ResultItem::inGbk() const {
    return kind_ == Kind::Converted &&
           static_cast<ConvertOutcome>(outcome_) == ConvertOutcome::RewrittenInGbk;
}

QString ResultItem::note() const {
    if (kind_ == Kind::Found && count_ > 0) {
        return QStringLiteral("第 %1 行 · %2 处").arg(line_).arg(count_);
    }
    if (inGbk()) {
        return count_ > 0 ? QStringLiteral("GBK · 保留简体 %1 字").arg(count_)
                          : QStringLiteral("GBK");
    }
    return {};
}

QString ResultItem::noteInFull() const {
    if (kind_ == Kind::Found && count_ > 0) {
        return QStringLiteral("%1 处含有查找的文字，第一处在第 %2 行").arg(count_).arg(line_);
    }
    if (inGbk()) {
        QString words = QStringLiteral("已转换，仍按 GBK 编码写回");
        if (count_ > 0) {
            words += QStringLiteral("；%1 个繁体字在 GBK 中没有编码，保留了简体").arg(count_);
        }
        return words;
    }
    return {};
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
        if (const QString full = noteInFull(); !full.isEmpty()) {
            return decodePathForDisplay(path()) + u'\n' + full;
        }
        break;
    case noteRole:
        if (const QString shown = note(); !shown.isEmpty()) {
            return shown;
        }
        break;
    case hitCountRole:
        return kind_ == Kind::Found ? QVariant(static_cast<qint64>(count_)) : QVariant();
    case firstLineRole:
        return kind_ == Kind::Found ? QVariant(static_cast<qint64>(line_)) : QVariant();
    case pathBytesRole:
        return QByteArray(path_.get(), static_cast<qsizetype>(size_));
    case outcomeRole:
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
    const QSignalBlocker quiet(list);
    list->addItem(item);
}

} // namespace quarnel
