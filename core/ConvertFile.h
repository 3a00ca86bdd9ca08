#pragma once

#include "ConvertWriter.h"
#include "Folder.h"
#include "Text.h"
#include "TraditionalConversion.h"

namespace quarnel {

// What a run makes of a file: the bytes to write; or, for a dry run, its outcome as a
// conversion would give it (WouldRewrite where a conversion would rewrite it), what the
// conversion changes and what proves later that the file is as it was read, and no bytes.
enum class Preparing { Write, DryRun };

// Reads and converts one file, relative to the folder the walk found it in, so a folder swapped
// for a link since leads nowhere. Writes nothing and lets no events through: it runs on the
// workers. With gbk, a file that is not UTF-8 is converted in GBK when it is GBK.
PreparedFile prepareFile(const Text& path, TreeFolders& folders, ConversionVariant variant,
                         bool gbk, Preparing preparing);

} // namespace quarnel
