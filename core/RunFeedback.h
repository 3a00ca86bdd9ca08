#pragma once

#include "ConvertOutcome.h"
#include "FormView.h"
#include "Text.h"
#include "TraditionalConversion.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel {

// A run has seen to done of its total files: the progress bar and statusEdit say so.
void showRunProgress(FormView& view, int32_t done, int32_t total);

// What statusEdit says when a run ends (UTF-8).

// After a search: 找到 N 个文件（共检查 M 个，用时 t 秒）, 没有找到（…） when nothing was found,
// both after 查找已停止： when it was stopped. checked counts the files whose content was
// searched.
std::string searchSummary(int32_t found, int32_t checked, double seconds, bool stopped);

// The files a search picked and could not read, by reason, and the first few of them.
struct SearchUnread {
    // In the order the status line gives them.
    enum class Reason {
        None,
        TooLarge,         // 2 GiB or more
        NoMemory,         // not even alone, with the smallest buffers
        NoPermission,     // the file may not be read
        ChangedMeanwhile, // gone, or no longer a regular file, since the walk listed it
        CannotRead,       // the read itself failed
    };
    std::array<int32_t, 6> counts{};
    std::vector<Text> first;

    void add(Reason reason, const Text& path);
    int32_t total() const;
};

// The same, with the files that could not be read counted apart from those checked, and why:
// 找到 N 个文件（共检查 M 个，另有 K 个无法读取：文件太大 1 个，…；用时 t 秒）, followed by the
// first few of them. As the summary above when every file was read.
std::string searchSummary(int32_t found, int32_t checked, const SearchUnread& unread,
                          double seconds, bool stopped);

// After a conversion: its summary, with 转换已停止 in place of 转换完成 when it was stopped,
// the choice it converted by (转换方式：繁体), and, when originals were kept, how to undo it and
// how much room its journal takes; when files were rewritten with no place for a journal
// (journalHasPlace false), that it cannot be undone.
std::string conversionFeedback(const ConvertTally& tally, bool stopped, int32_t kept,
                               int64_t journalBytes, ConversionVariant variant,
                               bool journalHasPlace = true);

// After a dry run: dryRunSummary, with 预览已停止 in place of 预览 when it was stopped, the
// choice it converted by, that nothing was written, and, when convertButton offers to write the
// files it found (applyOffered), that 写入 N 个文件 does.
std::string dryRunFeedback(const ConvertTally& tally, int64_t changedCharacters, bool stopped,
                           ConversionVariant variant, bool applyOffered);

} // namespace quarnel
