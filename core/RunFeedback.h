#pragma once

#include "ConvertOutcome.h"
#include "FormView.h"
#include "TraditionalConversion.h"

#include <cstdint>
#include <string>

namespace quarnel {

// A run has seen to done of its total files: the progress bar and statusEdit say so.
void showRunProgress(FormView& view, int32_t done, int32_t total);

// What statusEdit says when a run ends (UTF-8).

// After a search: 找到 N 个文件（共检查 M 个，用时 t 秒）, 没有找到（…） when nothing was found,
// both after 查找已停止： when it was stopped. checked counts the files whose content was
// searched.
std::string searchSummary(int32_t found, int32_t checked, double seconds, bool stopped);

// After a conversion: its summary, with 转换已停止 in place of 转换完成 when it was stopped,
// the choice it converted by (转换方式：繁体), and, when originals were kept, how to undo it and
// how much room its journal takes; when files were rewritten with no place for a journal
// (journalHasPlace false), that it cannot be undone.
std::string conversionFeedback(const ConvertTally& tally, bool stopped, int32_t kept,
                               int64_t journalBytes, ConversionVariant variant,
                               bool journalHasPlace = true);

} // namespace quarnel
