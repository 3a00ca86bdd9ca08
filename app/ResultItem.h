#pragma once

#include "ConvertOutcome.h"
#include "Text.h"
#include "UndoOutcome.h"

#include <QListWidgetItem>
#include <QStyledItemDelegate>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class QListWidget;

namespace quarnel {

struct OutcomeMark;

// What a line of resultList serves besides what it shows: the path's exact bytes (QByteArray),
// and the outcome a conversion or an undo listed it with (int; none for a search's lines).
inline constexpr int pathBytesRole = Qt::UserRole;
inline constexpr int outcomeRole = Qt::UserRole + 1;
inline constexpr int undoOutcomeRole = Qt::UserRole + 2;
// The word a line shows at its right end for what became of its file, or for a search's line
// its hits and the first one's line (QString; none for a search's line that has none told).
inline constexpr int outcomeWordRole = Qt::UserRole + 3;
// A search's line: the hits and the first one's line (qint64; 0 when not told).
inline constexpr int hitCountRole = Qt::UserRole + 4;
inline constexpr int firstLineRole = Qt::UserRole + 5;

// A line of resultList. It keeps the path's bytes and what became of the file, nothing more: a
// run can list a hundred thousand files. What it shows is worked out from those two whenever
// the list asks: its path, and for a conversion's or an undo's file a sign and a word for the
// kind of outcome (done; nothing to do; left as it was, with the reason on hover), so that the
// kinds differ at a glance by more than colour. Every line of a kind shares one icon. Its
// text is the path: it is not edited.
class ResultItem : public QListWidgetItem {
public:
    explicit ResultItem(const Text& path);
    // A search's line, with how many places hold the text and the first one's line.
    ResultItem(const Text& path, int64_t hits, int64_t firstLine);
    ResultItem(const Text& path, ConvertOutcome outcome);
    // A conversion's line, with the characters kept in their Simplified form.
    ResultItem(const Text& path, ConvertOutcome outcome, int32_t kept);
    ResultItem(const Text& path, UndoOutcome outcome);
    ResultItem(const ResultItem& other);
    ResultItem& operator=(const ResultItem&) = delete;

    QVariant data(int role) const override;
    QListWidgetItem* clone() const override;

private:
    enum class Kind : uint8_t { Found, Converted, Undone };

    ResultItem(std::string_view path, Kind kind, int outcome);
    std::string_view path() const { return {path_.get(), size_}; }
    // Why the file was left as it was, for a marked line; none for the others.
    std::optional<std::string_view> reason() const;
    // The sign and the word of the line's kind of outcome; none for a search's line. A dry
    // run's "would be rewritten", and the number of characters a rewrite changes, belong here:
    // a kind of their own and a word that carries the count.
    const OutcomeMark* mark() const;
    // The word at the line's right end; empty for none. For a file converted in GBK, the mark's
    // word says so, with the characters kept.
    QString word() const;
    // What word() says, in full, for the tooltip; empty for none.
    QString wordInFull() const;
    bool inGbk() const;

    // The small fields first, where they fit beside the base's last field; the bytes in a block
    // of their own with no header or terminator.
    Kind kind_;
    uint8_t outcome_;
    uint32_t size_;
    // Found: the hits and the first one's line; Converted: the characters kept. 0: none told.
    uint32_t count_ = 0;
    uint32_t line_ = 0;
    std::unique_ptr<char[]> path_;
};

// Appends a line to list, which owns it from then on. The user's selection handler is not
// called.
void appendResultItem(QListWidget* list, ResultItem* item);

// Draws the lines of resultList: each one pixel taller than the style's own, and a line's word
// (outcomeWordRole) at its right end in the line's own text colour, its path shortened in the
// middle to the room left, so that both ends of the path and the word show.
class ResultLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace quarnel
