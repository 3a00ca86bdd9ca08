#pragma once

namespace quarnel {

// The moments of a file replacement, for tests that kill a writer between any two of them.
enum class FileWriteStep {
    TemporaryCreated,
    DataWritten,
    OwnerAndModeCopied, // owner, mode, extended attributes and flags
    DataSynced,         // everything has reached the disk; the last check comes next
    Exchanged,          // in place by a swap; the old content is still under the temporary name
    Renamed,
    FolderSynced,
};

using FileWriteStepHook = void (*)(FileWriteStep);

// Installs a hook that every file replacement calls after each step (nullptr: none).
void setFileWriteStepHook(FileWriteStepHook hook);

// The hook installed, or nullptr.
FileWriteStepHook fileWriteStepHook();

} // namespace quarnel
