#pragma once

#include "CommandLine.h"
#include "Language.h"

namespace quarnel {

// Exit statuses, as grep gives them, and the shell's for a run ended by Ctrl+C.
inline constexpr int doneStatus = 0;
inline constexpr int nothingStatus = 1;
inline constexpr int troubleStatus = 2;
inline constexpr int interruptedStatus = 130;

// Each runs the window's own handler over a terminal's view and gives the exit status.
int searchFromTerminal(const CommandLine& line, Language language);
int convertFromTerminal(const CommandLine& line, Language language);
int undoFromTerminal(const CommandLine& line, Language language);
int tradFromTerminal(const CommandLine& line, Language language);

} // namespace quarnel
