#pragma once

#include "FileList.h"
#include "FileReplace.h"
#include "Sha256.h"
#include "Text.h"
#include "TraditionalConversion.h"

#include <cstdint>
#include <vector>

namespace quarnel {

// What a dry run keeps of a file it would rewrite: what proves that the file still holds the
// bytes it read, never the text it would write, so that a dry run of 100,000 files holds a few
// megabytes.
struct DryRunFile {
    int32_t position = 0; // in the file list the dry run walked
    FileStamp stamp;
    Digest digest{};
};

// A dry run's result, kept until the list it made is replaced.
struct DryRun {
    Text folder;
    ConversionVariant variant = defaultConversionVariant;
    bool gbk = false;              // GBK files converted in GBK, as the box stood
    std::vector<DryRunFile> files; // in list order
    int64_t changedCharacters = 0;
    // Whether convertButton writes these files: nothing the dry run depends on has changed
    // since it began (the folder, the choice, the boxes).
    bool applicable = true;
};

// What a dry run keeps of path, which the file list holds; none for a path it would not rewrite
// (or with no dry run).
const DryRunFile* dryRunFileOf(const DryRun* dryRun, const FileList& list, const Text& path);

} // namespace quarnel
