/*
 * Keeps each line of the result list as raw path bytes, a kind, an outcome number and two counts,
 * and works out its texts, icon and tooltip whenever the view asks. data() is the way in: it
 * answers roles through mark(), word(), wordInFull() and reason(), which read the outcome number
 * according to the kind. The delegate fetches the short word through its own role and paints it at
 * the right edge, with the path shortened to make room.
 */
#include "ResultItem.h"

#include "CodePage936.h"

#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cstdint>

using namespace Qt::Literals::StringLiterals;

namespace quarnel {

// The sign and the word a line shows for a kind of outcome.
struct OutcomeMark {
    QStyle::StandardPixmap sign;
    QString word;
};

namespace {

// The kinds of outcome a line can show, each with its sign and word.
enum class MarkKind { Done, NothingToDo, LeftAlone, Restored, NothingToRestore, NotRestored };
// Must equal the number of MarkKind values: it sizes both the table in marks() and the icon cache.
constexpr size_t markKinds = 6;

// Made once, so that every line of a kind holds the same icon and the view renders it once;
// let go with the application, which made them.
const QIcon& signOf(QStyle::StandardPixmap sign) {
    // Slots below made are filled. The search goes by sign, not by MarkKind, so Done and Restored
    // share one icon; as signs come only from marks(), the cache cannot outgrow its slots.
    static std::optional<std::array<std::pair<QStyle::StandardPixmap, QIcon>, markKinds>> icons;
    static size_t made = 0;
    if (!icons) {
        icons.emplace();
        made = 0;
        // Runs when the application object is destroyed, so no icon is left for static destruction
        // afterwards. The next call would find icons empty and start over with made at 0.
        qAddPostRoutine([] { icons.reset(); });
    }
    for (size_t k = 0; k < made; ++k) {
        if ((*icons)[k].first == sign) {
            return (*icons)[k].second;
        }
    }
    (*icons)[made] = {sign, QApplication::style()->standardIcon(sign)};
    return (*icons)[made++].second;
}

// The words are the summary's own.
const std::array<OutcomeMark, markKinds>& marks() {
    // The rows stand in MarkKind's order, because markOf() uses the enum value as the index; a
    // kind added or moved there needs the same change here.
    static const std::array<OutcomeMark, markKinds> table = {{
        {QStyle::SP_DialogApplyButton, u"已改写"_s},
        {QStyle::SP_MessageBoxInformation, u"无需转换"_s},
        {QStyle::SP_MessageBoxWarning, u"未改动"_s},
        {QStyle::SP_DialogApplyButton, u"已还原"_s},
        {QStyle::SP_MessageBoxInformation, u"本来就是原内容"_s},
        {QStyle::SP_MessageBoxWarning, u"未还原"_s},
    }};
    return table;
}

const OutcomeMark& markOf(MarkKind kind) {
    return marks()[static_cast<size_t>(kind)];
}

// Room between the path and the word.
constexpr int wordGap = 6;

} // namespace

ResultItem::ResultItem(const Text& path) : ResultItem(path.view(), Kind::Found, 0) {}

ResultItem::ResultItem(const Text& path, ConvertOutcome outcome)
    : ResultItem(path.view(), Kind::Converted, static_cast<int>(outcome)) {}

ResultItem::ResultItem(const Text& path, UndoOutcome outcome)
    : ResultItem(path.view(), Kind::Undone, static_cast<int>(outcome)) {}

ResultItem::ResultItem(const Text& path, int64_t hits, int64_t firstLine)
    : ResultItem(path.view(), Kind::Found, 0) {
    // Values outside the 32-bit range are pinned rather than wrapped: -1 becomes 0, and 5000000000
    // becomes 4294967295.
    count_ = static_cast<uint32_t>(std::clamp<int64_t>(hits, 0, UINT32_MAX));
    line_ = static_cast<uint32_t>(std::clamp<int64_t>(firstLine, 0, UINT32_MAX));
}

ResultItem::ResultItem(const Text& path, ConvertOutcome outcome, int32_t kept)
    : ResultItem(path.view(), Kind::Converted, static_cast<int>(outcome)) {
    // count_ has a second meaning here: on a converted line it holds the characters kept in
    // simplified form, not hits.
    count_ = static_cast<uint32_t>(std::max(kept, 0));
}

// The item starts in no list. The bytes are stored without a terminating zero, so size_ must go
// with path_ wherever it is read, and the outcome's value must fit in 8 bits.
ResultItem::ResultItem(std::string_view path, Kind kind, int outcome)
    : QListWidgetItem(nullptr, UserType), kind_(kind), outcome_(static_cast<uint8_t>(outcome)),
      size_(static_cast<uint32_t>(path.size())),
      path_(std::make_unique_for_overwrite<char[]>(path.size())) {
    std::copy(path.begin(), path.end(), path_.get());
}

// path_ has a single owner, so a copy needs its own buffer filled with the same bytes.
ResultItem::ResultItem(const ResultItem& other)
    : QListWidgetItem(other), kind_(other.kind_), outcome_(other.outcome_), size_(other.size_),
      count_(other.count_), line_(other.line_),
      path_(std::make_unique_for_overwrite<char[]>(other.size_)) {
    std::copy(other.path().begin(), other.path().end(), path_.get());
}

// Gives a reason only where the outcome's own test, isConverted() or isBackToOriginal(), says no;
// lines that were merely found have none.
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

// Returns a pointer into the static table, or null for a found line. Outcomes not named in a case
// fall under LeftAlone or NotRestored, so a newly added one shows as a warning until it gets its
// own case.
const OutcomeMark* ResultItem::mark() const {
    switch (kind_) {
    case Kind::Found:
        return nullptr;
    case Kind::Converted:
        switch (static_cast<ConvertOutcome>(outcome_)) {
        case ConvertOutcome::Rewritten:
        case ConvertOutcome::RewrittenInGbk:
            return &markOf(MarkKind::Done);
        case ConvertOutcome::NothingToConvert:
            return &markOf(MarkKind::NothingToDo);
        default:
            return &markOf(MarkKind::LeftAlone);
        }
    case Kind::Undone:
        switch (static_cast<UndoOutcome>(outcome_)) {
        case UndoOutcome::Restored:
            return &markOf(MarkKind::Restored);
        case UndoOutcome::AlreadyOriginal:
            return &markOf(MarkKind::NothingToRestore);
        default:
            return &markOf(MarkKind::NotRestored);
        }
    }
    return nullptr;
}

// The kind is tested first because the same number in outcome_ means something else on an undone
// line.
bool ResultItem::inGbk() const {
    return kind_ == Kind::Converted &&
           static_cast<ConvertOutcome>(outcome_) == ConvertOutcome::RewrittenInGbk;
}

QString ResultItem::word() const {
    if (kind_ == Kind::Found) {
        return count_ > 0 ? u"第 %1 行 · %2 处"_s.arg(line_).arg(count_) : QString();
    }
    const OutcomeMark* m = mark();
    if (m == nullptr) {
        return {};
    }
    if (inGbk()) {
        return count_ > 0 ? m->word + u"（GBK，保留简体 %1 字）"_s.arg(count_)
                          : m->word + u"（GBK）"_s;
    }
    return m->word;
}

QString ResultItem::wordInFull() const {
    if (kind_ == Kind::Found && count_ > 0) {
        // The count comes first here, the reverse of word(), so the arg() calls are swapped too.
        return u"%1 处含有查找的文字，第一处在第 %2 行"_s.arg(count_).arg(line_);
    }
    if (inGbk()) {
        QString words = u"已转换，仍按 GBK 编码写回"_s;
        if (count_ > 0) {
            words += u"；%1 个繁体字在 GBK 中没有编码，保留了简体"_s.arg(count_);
        }
        return words;
    }
    // Empty means there is nothing to add to the short word, and data() then builds no tooltip
    // from it.
    return {};
}

QVariant ResultItem::data(int role) const {
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Decoded on each request instead of being stored, so a long list holds only the path
        // bytes.
        return decodePathForDisplay(path());
    case Qt::DecorationRole:
        if (const OutcomeMark* m = mark()) {
            return signOf(m->sign);
        }
        break;
    case outcomeWordRole:
        if (const QString shown = word(); !shown.isEmpty()) {
            return shown;
        }
        break;
    case Qt::AccessibleTextRole:
        // Heard as it is seen: the path, then what became of the file, or its hits.
        if (const QString shown = word(); !shown.isEmpty()) {
            return decodePathForDisplay(path()) + u"，"_s + shown;
        }
        break;
    case Qt::ToolTipRole:
        // A reason takes precedence; the longer wording is used only when there is none. With
        // neither, the base class answers.
        if (const std::optional<std::string_view> why = reason()) {
            return decodePathForDisplay(path()) + u'\n' +
                   QString::fromUtf8(why->data(), static_cast<qsizetype>(why->size()));
        }
        if (const QString full = wordInFull(); !full.isEmpty()) {
            return decodePathForDisplay(path()) + u'\n' + full;
        }
        break;
    case hitCountRole:
        // A found line without hits answers 0, while other kinds answer an invalid QVariant, so a
        // caller can tell the two apart.
        return kind_ == Kind::Found ? QVariant(static_cast<qint64>(count_)) : QVariant();
    case firstLineRole:
        return kind_ == Kind::Found ? QVariant(static_cast<qint64>(line_)) : QVariant();
    case pathBytesRole:
        // A copy of the undecoded bytes, for callers that need the path itself rather than its
        // display text.
        return QByteArray(path_.get(), static_cast<qsizetype>(size_));
    case outcomeRole:
        // Answered only for the matching kind, so a number from one outcome enum is never read as
        // the other's.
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
    // Silences the list's own signals during the insertion. The model is a separate object whose
    // signals still reach the view, so the line appears as usual. The list takes ownership of
    // item.
    const QSignalBlocker quiet(list);
    list->addItem(item);
}

QSize ResultLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
}

void ResultLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const QString word = index.data(outcomeWordRole).toString();
    if (word.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem line(option);
    // Fills in the text, icon and font from the index; the text rectangle below depends on them,
    // so this has to come first.
    initStyleOption(&line, index);
    const QWidget* widget = line.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QRect textRoom = style->subElementRect(QStyle::SE_ItemViewItemText, &line, widget);
    const int wordWidth = line.fontMetrics.horizontalAdvance(word);
    // The style takes a margin off each side of the text's room; the path is shortened to fit
    // beside the word before the style sees it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // With 300 pixels of text room, a margin of 3 and a word 60 wide, the path gets 300 - 6 - 60 -
    // 6 = 228. In a very narrow list the result would go negative, so it stops at 0.
    const int pathRoom = std::max(0, textRoom.width() - 2 * margin - wordWidth - wordGap);
    line.text = line.fontMetrics.elidedText(line.text, line.textElideMode, pathRoom);
    // Draws the background, icon and shortened path. The word follows, since the background would
    // otherwise cover it.
    style->drawControl(QStyle::CE_ItemViewItem, &line, painter, widget);
    const bool selected = (line.state & QStyle::State_Selected) != 0;
    // The same painter goes on to other lines, so the font set here must not outlast this one.
    painter->save();
    painter->setFont(line.font);
    // Uses the same margin as the path's room, right-aligned, and switches to the highlighted text
    // colour on a selected line so the word stays legible on the highlight.
    style->drawItemText(painter, textRoom.adjusted(margin, 0, -margin, 0),
                        Qt::AlignRight | Qt::AlignVCenter, line.palette,
                        (line.state & QStyle::State_Enabled) != 0, word,
                        selected ? QPalette::HighlightedText : QPalette::Text);
    painter->restore();
}

} // namespace quarnel
