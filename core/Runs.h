#pragma once

#include "RunView.h"

#include <optional>

// Counts of one conversion, for the summary the window shows at its end.
struct ConvertTally {
    int32_t counts[9] = {}; // indexed by ConvertOutcome
    int32_t& operator[](ConvertOutcome outcome) { return counts[static_cast<int>(outcome)]; }
    int32_t operator[](ConvertOutcome outcome) const { return counts[static_cast<int>(outcome)]; }
};

// Lists, through view, every file under the view's folder whose name ends in a ticked suffix
// (any file when none is ticked) and whose content holds the search text. Does nothing without
// a folder or a search text, or while another run is in progress.
void runSearch(RunView& view);

// Rewrites from Simplified to Traditional, in place, every file under the view's folder whose
// name ends in a ticked suffix, and lists each picked file with its outcome. A file whose
// content could not be recoded whole, or changed meanwhile, is never written. Does nothing,
// and gives no tally, without a folder or while another run is in progress.
std::optional<ConvertTally> runConvert(RunView& view);

// Whether a search or a conversion is running; a second one is refused meanwhile.
bool isRunInProgress();

// The progress position after i of m files, worked in double precision as the bar expects.
int32_t progressPosition(int32_t i, int32_t m);
