#include "RunFeedback.h"

#include "ConvertJournal.h"
#include "Handlers.h"

#include <cstdio>

namespace quarnel {

namespace {
constexpr std::string_view finished = "转换完成";
} // namespace

void showRunProgress(FormView& view, int32_t done, int32_t total) {
    view.setProgress(progressPosition(done, total));
    view.setRunProgress(done, total);
}

std::string searchSummary(int32_t found, int32_t checked, double seconds, bool stopped) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    std::string summary = stopped ? "查找已停止：" : "";
    summary += found > 0 ? "找到 " + std::to_string(found) + " 个文件" : std::string("没有找到");
    summary += std::string(stopped ? "（已检查 " : "（共检查 ") + std::to_string(checked) +
               " 个，用时 " + time + " 秒）";
    return summary;
}

std::string conversionFeedback(const ConvertTally& tally, bool stopped, int32_t kept,
                               int64_t journalBytes, ConversionVariant variant,
                               bool journalHasPlace) {
    std::string summary = convertSummary(tally);
    if (stopped && summary.starts_with(finished)) {
        summary.replace(0, finished.size(), "转换已停止");
    }
    summary += "；转换方式：" + std::string(variantLabel(variant));
    if (kept > 0) {
        summary += "；可撤销：在结果列表中按 Ctrl+Z 或用右键菜单“撤销上次转换”（撤销记录占用 " +
                   describeSize(journalBytes) + "）";
    }
    if (!journalHasPlace && tally[ConvertOutcome::Rewritten] > 0) {
        summary += "；未保存撤销记录（未设置 HOME 或 XDG_STATE_HOME），这次转换无法撤销";
    }
    return summary;
}

} // namespace quarnel
