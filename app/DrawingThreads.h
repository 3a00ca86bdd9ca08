#pragma once

namespace quarnel {

// Qt splits a large fill or scaling across the threads of its global pool, which it starts
// when it needs them and lets go when idle, and waits for every part. Where the
// system refuses such a thread (a limit on the user's threads, or no address space for its
// stack), the part given to it never runs and the window waits for ever inside its painting;
// where the new thread gets no descriptor for its event loop, GLib ends the process. So the
// window draws on its own thread, as it would on a single core, and starts no thread to draw.
// Gives whether that holds in this program: false where Qt's pool is still asked.
bool drawingStaysOnItsThread();

} // namespace quarnel
