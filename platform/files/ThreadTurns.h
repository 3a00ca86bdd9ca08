#pragma once

namespace quarnel {

// Asks the scheduler to run the calling thread in short turns, so that it runs soon after it
// wakes even while other threads keep the cores busy; its share of the cores stays as its nice
// value makes it. For the window's thread, which sleeps most of the time and wakes to let
// events through. A kernel that keeps no such request ignores it.
void askForShortTurns();

// The number of cores this process may run on (its affinity: taskset, a container's cpuset),
// at least 1; all the machine's where that cannot be told.
int usableCores();

} // namespace quarnel
