/*
 * Builds the status texts for searches, conversions and dry runs, and passes a run's progress to
 * the view. Both forms of searchSummary end in summaryOfSearch. The conversion and dry-run texts
 * start from convertSummary and dryRunSummary, swap the opening words if the run was stopped, then
 * append further clauses. SearchUnread gathers failures through add before its summary is made.
 */
#include "RunFeedback.h"

#include "ConvertJournal.h"
#include "FileList.h"
#include "Handlers.h"

#include <cstdio>
#include <string_view>

namespace quarnel {

namespace {

constexpr std::string_view finished = "转换完成";

// The summary, with what comes between the files checked and the time.
std::string summaryOfSearch(int32_t found, int32_t checked, std::string_view beforeTime,
                            double seconds, bool stopped) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    std::string summary = stopped ? "查找已停止：" : "";
    summary += found > 0 ? "找到 " + std::to_string(found) + " 个文件" : std::string("没有找到");
    // beforeTime lands between the count and the time, so it must bring its own closing ；, or be
    // empty.
    summary += std::string(stopped ? "（已检查 " : "（共检查 ") + std::to_string(checked) +
               " 个，" + std::string(beforeTime) + "用时 " + time + " 秒）";
    return summary;
}

} // namespace

void showRunProgress(FormView& view, int32_t done, int32_t total) {
    view.setProgress(progressPosition(done, total));
    view.setRunProgress(done, total);
}

std::string searchSummary(int32_t found, int32_t checked, double seconds, bool stopped) {
    return summaryOfSearch(found, checked, {}, seconds, stopped);
}

void SearchUnread::add(Reason reason, const Text& path) {
    // The reason's value is the index, so the enum, the size of counts and the labels in
    // searchSummary must stay in step.
    ++counts[static_cast<size_t>(reason)];
    // Every file is counted, but only the first namedInReport paths are kept.
    if (first.size() < namedInReport) {
        first.push_back(path);
    }
}

int32_t SearchUnread::total() const {
    int32_t total = 0;
    // Slot 0 belongs to Reason::None, which is no failure.
    for (size_t k = 1; k < counts.size(); ++k) {
        total += counts[k];
    }
    return total;
}

std::string searchSummary(int32_t found, int32_t checked, const SearchUnread& unread,
                          double seconds, bool stopped) {
    if (unread.total() == 0) {
        return searchSummary(found, checked, seconds, stopped);
    }
    // The words of the conversion's summary where they say the same.
    static constexpr std::array<std::string_view, 6> labels = {
        "", "文件太大", "内存不足", "没有读取权限", "期间被修改", "无法读取",
    };
    std::string unreadPart = "另有 " + std::to_string(unread.total()) + " 个无法读取：";
    bool first = true;
    // Reasons with no files are skipped, and the comma goes only between those shown: one file too
    // large and two without permission give 文件太大 1 个，没有读取权限 2 个, after a total of 3.
    for (size_t k = 1; k < unread.counts.size(); ++k) {
        if (unread.counts[k] > 0) {
            unreadPart += first ? "" : "，";
            unreadPart += std::string(labels[k]) + " " + std::to_string(unread.counts[k]) + " 个";
            first = false;
        }
    }
    std::string summary = summaryOfSearch(found, checked, unreadPart + "；", seconds, stopped);
    summary += "；无法读取的文件：";
    for (size_t k = 0; k < unread.first.size(); ++k) {
        summary += k == 0 ? "" : "、";
        summary += unread.first[k].view();
    }
    // 等 marks that more files failed than are named.
    if (unread.total() > static_cast<int32_t>(unread.first.size())) {
        summary += " 等";
    }
    return summary;
}

std::string conversionFeedback(const ConvertTally& tally, bool stopped, int32_t kept,
                               int64_t journalBytes, ConversionVariant variant,
                               bool journalHasPlace) {
    std::string summary = convertSummary(tally);
    // A summary that opens with other words is left as it is, even when stopped.
    if (stopped && summary.starts_with(finished)) {
        summary.replace(0, finished.size(), "转换已停止");
    }
    summary += "；转换方式：" + std::string(variantLabel(variant));
    if (kept > 0) {
        summary += "；可撤销：在结果列表中按 Ctrl+Z 或用右键菜单“撤销上次转换”（撤销记录占用 " +
                   describeSize(journalBytes) + "）";
    }
    // Without a rewritten file there is nothing to undo, so the warning stays out.
    if (!journalHasPlace &&
        tally[ConvertOutcome::Rewritten] + tally[ConvertOutcome::RewrittenInGbk] > 0) {
        summary += "；未保存撤销记录（未设置 HOME 或 XDG_STATE_HOME），这次转换无法撤销";
    }
    return summary;
}

std::string dryRunFeedback(const ConvertTally& tally, int64_t changedCharacters, bool stopped,
                           ConversionVariant variant, bool applyOffered) {
    std::string summary = dryRunSummary(tally, changedCharacters);
    if (stopped) {
        // The replacement is unconditional and counts bytes: it relies on dryRunSummary opening
        // with 预览.
        summary.replace(0, std::string_view("预览").size(), "预览已停止");
    }
    summary += "；转换方式：" + std::string(variantLabel(variant));
    // An offer with no files to rewrite gets the plain ending, as there would be nothing to write.
    if (const int32_t files = tally[ConvertOutcome::WouldRewrite]; applyOffered && files > 0) {
        summary += "；没有写入任何文件，点击“写入 " + std::to_string(files) + " 个文件”写入";
    } else {
        summary += "；没有写入任何文件";
    }
    return summary;
}

} // namespace quarnel
