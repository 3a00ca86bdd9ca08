/*
 * Turns what became of each file in an undo into fixed texts, looked up by outcome, and adds up a
 * whole undo's tally into one summary line.
 */
#include "UndoOutcome.h"

namespace quarnel {

namespace {

// Indexed by the enum's value, so rows must follow UndoOutcome's order; a missing last row would
// still compile, as an empty one.
constexpr std::array<UndoOutcomeInfo, undoOutcomeCount> outcomes = {{
    {"restored", "", ""},
    {"already-original", "", ""},
    {"unchanged:changed-since", "未还原：转换之后文件又被修改过，保留现在的内容", "转换后又被修改"},
    {"unchanged:missing", "未还原：文件已不存在", "文件已不存在"},
    {"unchanged:original-lost", "未还原：撤销记录中的原文件已丢失或损坏", "原文件丢失"},
    {"unchanged:cannot-write", "未还原：无法写回", "无法写回"},
}};

} // namespace

const UndoOutcomeInfo& undoOutcomeInfo(UndoOutcome outcome) {
    return outcomes[static_cast<size_t>(outcome)];
}

std::string undoSummary(const UndoTally& tally, bool stopped) {
    int32_t left = 0;
    std::string reasons;
    for (size_t k = 0; k < undoOutcomeCount; ++k) {
        const auto outcome = static_cast<UndoOutcome>(k);
        // Outcomes that count as back to the original stay out of both left and the reasons.
        if (isBackToOriginal(outcome) || tally[outcome] == 0) {
            continue;
        }
        left += tally[outcome];
        reasons += reasons.empty() ? "" : "，";
        reasons += std::string(undoOutcomeInfo(outcome).tallyLabel) + " " +
                   std::to_string(tally[outcome]) + " 个";
    }
    // With 5 restored, 2 missing and 1 unwritable: 撤销完成：还原 5 个文件，3 个未还原, then both reasons with
    // their counts in brackets.
    std::string summary = std::string(stopped ? "撤销已停止" : "撤销完成") + "：还原 " +
                          std::to_string(tally[UndoOutcome::Restored]) + " 个文件";
    if (tally[UndoOutcome::AlreadyOriginal] > 0) {
        summary += "，" + std::to_string(tally[UndoOutcome::AlreadyOriginal]) + " 个本来就是原内容";
    }
    summary += "，" + std::to_string(left) + " 个未还原";
    if (!reasons.empty()) {
        summary += "（" + reasons + "）";
    }
    return summary;
}

} // namespace quarnel
