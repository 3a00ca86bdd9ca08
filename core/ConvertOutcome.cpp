/*
 * Turns conversion outcomes into words: a constant table holds one row of texts per outcome, and
 * the summary is built from a tally and that table. The outcome's numeric value is the only link
 * between enum, tally and table, so all three share one order. Nothing here changes state.
 */
#include "ConvertOutcome.h"

namespace quarnel {

namespace {

// Rows are found by position, so a new outcome needs its row at the same place as in the enum. A
// missing row still compiles and leaves empty texts at the end; one too many does not compile.
constexpr std::array<ConvertOutcomeInfo, convertOutcomeCount> outcomes = {{
    {"rewritten", "", ""},
    {"rewritten:gbk", "", ""},
    {"nothing-to-convert", "", ""},
    {"unchanged:not-utf8", "未改动：不是 UTF-8 文本", "不是 UTF-8"},
    {"unchanged:not-utf8-nor-gbk", "未改动：既不是 UTF-8 也不是 GBK 文本（可能是 Big5 或其他编码）",
     "不是 UTF-8 或 GBK"},
    {"unchanged:holds-zero-byte", "未改动：含有零字节，不是文本文件", "含零字节"},
    {"unchanged:cannot-read", "未改动：无法读取", "无法读取"},
    {"unchanged:cannot-write", "未改动：无法写入", "无法写入"},
    {"unchanged:changed-meanwhile", "未改动：转换期间文件已被修改", "期间被修改"},
    {"unchanged:too-large", "未改动：文件太大（2 GiB 或以上）", "文件太大"},
    {"unchanged:not-enough-memory", "未改动：内存不足", "内存不足"},
    {"unchanged:cannot-write:hard-links", "未改动：无法写入，文件还有其他硬链接", "有其他硬链接"},
    {"unchanged:cannot-write:no-space", "未改动：无法写入，磁盘空间不足", "磁盘空间不足"},
    {"unchanged:cannot-write:no-permission", "未改动：无法写入，没有写入权限", "没有写入权限"},
    {"unchanged:cannot-write:read-only-file-system", "未改动：无法写入，文件系统是只读的",
     "只读文件系统"},
    {"unchanged:cannot-write:name-too-long", "未改动：无法写入，文件名太长", "文件名太长"},
    {"unchanged:cannot-write:file-flags", "未改动：无法写入，文件或文件夹被设为不可更改或只能追加",
     "不可更改或只能追加"},
    {"unchanged:cannot-write:access-not-kept",
     "未改动：无法保留文件的属主、权限、访问控制列表或扩展属性", "无法保留访问权限"},
    {"unchanged:cannot-write:in-use", "未改动：文件正被其他程序打开", "正被其他程序打开"},
    {"unchanged:original-not-kept", "未改动：无法在撤销记录中保存原文件，改写后将无法撤销",
     "无法保存原文件以备撤销"},
    {"unchanged:conversion-failed", "未改动：转换库（OpenCC）出错，无法按所选方式转换",
     "转换库出错"},
    {"leftover-removed", "已删除：上次转换被中断时留下的临时文件", ""},
}};

} // namespace

// The index is not checked, so outcome must be one of the enumerators. The reference stays valid
// for the whole program.
const ConvertOutcomeInfo& outcomeInfo(ConvertOutcome outcome) {
    return outcomes[static_cast<size_t>(outcome)];
}

std::string convertSummary(const ConvertTally& tally) {
    int32_t unchanged = 0;
    std::string reasons;
    for (size_t k = 0; k < convertOutcomeCount; ++k) {
        const auto outcome = static_cast<ConvertOutcome>(k);
        // Converted outcomes have no tally label; their counts get their own places in the
        // sentence below.
        if (isConverted(outcome) || tally[outcome] == 0) {
            continue;
        }
        unchanged += tally[outcome];
        reasons += reasons.empty() ? "" : "，";
        reasons += std::string(outcomeInfo(outcome).tallyLabel) + " " +
                   std::to_string(tally[outcome]) + " 个";
    }
    // Counted within the rewritten total as well: 3 rewritten and 2 in GBK give 5, with the 2 told
    // again in the brackets.
    const int32_t inGbk = tally[ConvertOutcome::RewrittenInGbk];
    std::string summary =
        "转换完成：改写 " + std::to_string(tally[ConvertOutcome::Rewritten] + inGbk) + " 个文件";
    if (inGbk > 0) {
        summary += "（其中 " + std::to_string(inGbk) + " 个 GBK 文件按 GBK 写回";
        if (tally.keptSimplified > 0) {
            summary +=
                "，GBK 中没有的 " + std::to_string(tally.keptSimplified) + " 个繁体字保留简体";
        }
        summary += "）";
    }
    summary += "，" + std::to_string(tally[ConvertOutcome::NothingToConvert]) + " 个无需转换，" +
               std::to_string(unchanged) + " 个未改动";
    // With nothing left unchanged, no empty brackets are shown.
    if (!reasons.empty()) {
        summary += "（" + reasons + "）";
    }
    return summary;
}

} // namespace quarnel
