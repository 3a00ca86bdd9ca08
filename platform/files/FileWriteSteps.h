#pragma once

namespace quarnel {

// The moments of a file replacement, for tests that kill a writer between any two of them.
enum class FileWriteStep {
    TemporaryCreated,
    DataWritten,
    DataSynced,
    OwnerAndModeCopied,
    Renamed,
    FolderSynced,
};

using FileWriteStepHook = void (*)(FileWriteStep);

// Installs a hook that writeFileBytes calls after each step (nullptr: none).
void setFileWriteStepHook(FileWriteStepHook hook);

} // namespace quarnel
