#pragma once

#include "Text.h"

#include <cstdint>

// Why a picked file was left as it was by a conversion.
enum class ConvertOutcome {
    Rewritten,
    AlreadyTraditional, // the mapping gave the same bytes: the file is not touched
    NotUtf8,            // not UTF-8, or starts with a byte-order mark
    NotText,            // holds zero bytes, which a text ends at
    OutsideGb2312,      // a character without a GB 2312 form before the mapping
    OutsideGb2312After, // a Traditional form without a GB 2312 form after the mapping
    CannotRead,
    CannotWrite,
    ChangedMeanwhile, // the file's bytes changed between the read and the write
};

// Whether the outcome leaves the file's content as the conversion wanted it.
inline bool isConverted(ConvertOutcome outcome) {
    return outcome == ConvertOutcome::Rewritten || outcome == ConvertOutcome::AlreadyTraditional;
}

// What a run reads from the window and what it shows there. The window's view reads and writes
// its live controls and pumps; a test's view records into plain values.
class RunView {
public:
    virtual ~RunView() = default;

    virtual Text pathText() = 0;
    virtual Text searchText() = 0;
    // row is a 0-based index into extensionTable().
    virtual bool extensionChecked(int row) = 0;
    virtual bool utf8Checked() = 0;

    virtual void clearResults() = 0;
    virtual void setProgress(int32_t position) = 0;
    // A file that holds the search text.
    virtual void listFound(const Text& path) = 0;
    // A file the conversion picked, with what became of it.
    virtual void listConverted(const Text& path, ConvertOutcome outcome) = 0;

    // False once the window is gone: the run then ends at once.
    virtual bool keepGoing() = 0;
};
