#include "ConvertOutcome.h"

namespace quarnel {

namespace {

constexpr std::array<ConvertOutcomeInfo, convertOutcomeCount> outcomes = {{
    {"rewritten", "", ""},
    {"nothing-to-convert", "", ""},
    {"unchanged:not-utf8", "未改动：不是 UTF-8 文本", "不是 UTF-8"},
    {"unchanged:holds-zero-byte", "未改动：含有零字节，不是文本文件", "含零字节"},
    {"unchanged:cannot-read", "未改动：无法读取", "无法读取"},
    {"unchanged:cannot-write", "未改动：无法写入", "无法写入"},
    {"unchanged:changed-meanwhile", "未改动：转换期间文件已被修改", "期间被修改"},
}};

} // namespace

const ConvertOutcomeInfo& outcomeInfo(ConvertOutcome outcome) {
    return outcomes[static_cast<size_t>(outcome)];
}

std::string convertSummary(const ConvertTally& tally) {
    int32_t unchanged = 0;
    std::string reasons;
    for (size_t k = 0; k < convertOutcomeCount; ++k) {
        const auto outcome = static_cast<ConvertOutcome>(k);
        if (isConverted(outcome) || tally[outcome] == 0) {
            continue;
        }
        unchanged += tally[outcome];
        reasons += reasons.empty() ? "" : "，";
        reasons += std::string(outcomeInfo(outcome).tallyLabel) + " " +
                   std::to_string(tally[outcome]) + " 个";
    }
    std::string summary = "转换完成：改写 " + std::to_string(tally[ConvertOutcome::Rewritten]) +
                          " 个文件，" + std::to_string(tally[ConvertOutcome::NothingToConvert]) +
                          " 个无需转换，" + std::to_string(unchanged) + " 个未改动";
    if (!reasons.empty()) {
        summary += "（" + reasons + "）";
    }
    return summary;
}

} // namespace quarnel
