/*
 * Turns the results of an undo into the Chinese text the window shows. A refusal maps to one
 * message that stands in place of a summary; otherwise the per-file outcomes, counted in a tally,
 * become one line. The wording of each outcome sits in a table that the summary reads through
 * undoOutcomeInfo.
 */
#include "UndoOutcome.h"

namespace quarnel {

namespace {

// Indexed by the enum's value, so rows must keep UndoOutcome's order; a row left out would still
// compile and leave the last one empty.
constexpr std::array<UndoOutcomeInfo, undoOutcomeCount> outcomes = {{
    {"restored", "", ""},
    {"already-original", "", ""},
    {"unchanged:changed-since", "未还原：转换之后文件又被修改过，保留现在的内容", "转换后又被修改"},
    {"unchanged:missing", "未还原：文件已不存在", "文件已不存在"},
    {"unchanged:original-lost", "未还原：撤销记录中的原文件已丢失或损坏", "原文件丢失"},
    {"unchanged:cannot-write", "未还原：无法写回", "无法写回"},
}};

} // namespace

std::string_view refusalMessage(JournalRefusal refusal) {
    switch (refusal) {
    case JournalRefusal::NothingToUndo:
        return "没有可以撤销的转换";
    case JournalRefusal::AlreadyUndone:
        return "上次转换已经撤销";
    case JournalRefusal::NoPlace:
        return "没有可以撤销的转换：未设置 HOME 或 XDG_STATE_HOME，转换时没有保存撤销记录";
    case JournalRefusal::Damaged:
        return "无法撤销：上次转换的撤销记录已损坏，没有改动任何文件";
    case JournalRefusal::NotOwned:
        return "无法撤销：撤销记录属于其他用户，没有改动任何文件";
    case JournalRefusal::OpenToOthers:
        return "无法撤销：撤销记录可能被其他用户改过，没有改动任何文件";
    case JournalRefusal::InUse:
        return "无法撤销：撤销记录正被另一个转换或撤销使用，没有改动任何文件";
    case JournalRefusal::OutsideTree:
        return "无法撤销：撤销记录中有不在所转换文件夹内的文件，没有改动任何文件";
    case JournalRefusal::DoesNotMatch:
        return "无法撤销：撤销记录与文件的所有者或特殊权限不符，没有改动任何文件";
    // Leaves the switch for the general message below, which also answers a value outside the
    // enum.
    case JournalRefusal::CannotRead:
        break;
    }
    return "无法撤销：无法读取撤销记录，没有改动任何文件";
}

const UndoOutcomeInfo& undoOutcomeInfo(UndoOutcome outcome) {
    return outcomes[static_cast<size_t>(outcome)];
}

// With 3 restored, 2 changed since and 1 missing, left is 3 and the brackets list 2 and 1. After a
// stop, files without an outcome are in no count.
std::string undoSummary(const UndoTally& tally, bool stopped) {
    int32_t left = 0;
    std::string reasons;
    for (size_t k = 0; k < undoOutcomeCount; ++k) {
        const auto outcome = static_cast<UndoOutcome>(k);
        if (isBackToOriginal(outcome) || tally[outcome] == 0) {
            continue;
        }
        left += tally[outcome];
        reasons += reasons.empty() ? "" : "，";
        reasons += std::string(undoOutcomeInfo(outcome).tallyLabel) + " " +
                   std::to_string(tally[outcome]) + " 个";
    }
    std::string summary = std::string(stopped ? "撤销已停止" : "撤销完成") + "：还原 " +
                          std::to_string(tally[UndoOutcome::Restored]) + " 个文件";
    if (tally[UndoOutcome::AlreadyOriginal] > 0) {
        summary += "，" + std::to_string(tally[UndoOutcome::AlreadyOriginal]) + " 个本来就是原内容";
    }
    // Told even when it is 0, unlike the already-original count and the reasons.
    summary += "，" + std::to_string(left) + " 个未还原";
    if (!reasons.empty()) {
        summary += "（" + reasons + "）";
    }
    return summary;
}

} // namespace quarnel
