#pragma once

#include "ConvertOutcome.h"
#include "Text.h"
#include "UndoOutcome.h"

#include <QListWidgetItem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class QListWidget;

namespace quarnel {

// What a line of resultList serves besides what it shows: the path's exact bytes (QByteArray),
// and the outcome a conversion or an undo listed it with (int; none for a search's lines).
inline constexpr int pathBytesRole = Qt::UserRole;
inline constexpr int outcomeRole = Qt::UserRole + 1;
inline constexpr int undoOutcomeRole = Qt::UserRole + 2;
// A short note shown at the line's right, apart from the path (QString; none for most lines): a
// search's hits and the first one's line, a file converted in GBK and the characters it kept.
inline constexpr int noteRole = Qt::UserRole + 3;
// A search's line: the hits and the first one's line (qint64; 0 when not told).
inline constexpr int hitCountRole = Qt::UserRole + 4;
inline constexpr int firstLineRole = Qt::UserRole + 5;

// A line of resultList. It keeps the path's bytes and what became of the file, nothing more: a
// run can list a hundred thousand files. The text, the warning sign of a file left as it was
// and the reason on hover are worked out from those two whenever the list asks, the sign
// being one icon that every marked line shares. Its text is the path: it is not edited.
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
    bool inGbk() const;
    QString note() const;
    QString noteInFull() const;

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

} // namespace quarnel
