#pragma once

namespace quarnel {

// Gives the calling thread a descriptor table of its own, holding only the standard three
// (standard input, output and error), so that its opens and closes no longer take the lock the
// process's other threads take for theirs. From then on the thread may use no descriptor that
// another thread opened, and every descriptor it opens must be closed on it: the same number
// names another file, or none, on the other threads. False where the kernel refuses; the thread
// then goes on sharing the process's table, and either way the rule above is safe to keep.
bool takeOwnDescriptorTable();

} // namespace quarnel
