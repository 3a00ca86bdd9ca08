#pragma once

#include "FileReplace.h"
#include "Text.h"

#include <string_view>

struct stat;

namespace quarnel {

// Paths are the file system's own bytes, handed to the system calls unchanged.

// The whole content of a regular file; absent for an empty path, anything but a regular file,
// an empty file, a file of 2 GiB or more, or any failure. Never blocks on FIFOs or devices.
Bytes readFileBytes(const Text& path);

// Replaces or creates path with exactly data, crash-safe: the bytes go to a temporary file in
// the same folder, reach the disk, and are renamed over the target, so at every moment the
// target holds its old or its new content (replaceFileAt, with the stamp the target has now).
// False, with nothing changed, for an empty path, a target that is not a regular file, has more
// than one link or whose permission bits deny writing, a folder that cannot be written, and
// every failure along the way.
bool writeFileBytes(const Text& path, const Bytes& data);

// Whether st's permission bits deny writing to this process. Root is denied only when no write
// bit is set at all, so a file the user marked read-only stays read-only for root too.
bool permissionsDenyWriting(const struct stat& st);

// Whether name is one of the temporary files that a replacement leaves behind when killed.
bool isTemporaryFileName(std::string_view name);

// How the names of our temporary files begin; the writer's process id and a random part follow.
std::string_view temporaryFilePrefix();

// Records the folder of the running executable and makes it the current directory. Called once
// at start-up, before any window exists.
void recordRunDirectory();

// The folder of the running executable, without a trailing separator.
Text runDirectory();

} // namespace quarnel
