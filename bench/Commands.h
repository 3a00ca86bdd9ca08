#pragma once

#include <string>

namespace quarnel {

// Each subcommand takes the arguments after its own name and gives the exit status.
int runDecode(int argc, char** argv);
int runEncode(int argc, char** argv);
int runFind(int argc, char** argv);
int runWalk(int argc, char** argv);
int runWrite(int argc, char** argv);
int runTrad(int argc, char** argv);
int runTrad8(int argc, char** argv);
int runTime(int argc, char** argv);
int runCorpus(int argc, char** argv);
int runRewrite(int argc, char** argv);
int runPauses(int argc, char** argv);
int runFloor(int argc, char** argv);

// The window's commands. Weak, so that quarnel-bench, which leaves them out and loads no Qt
// library, finds them null and hands them to quarnel-bench-window, which has them all.
[[gnu::weak]] int runSearchCommand(int argc, char** argv);
[[gnu::weak]] int runConvertCommand(int argc, char** argv);
[[gnu::weak]] int runUndoCommand(int argc, char** argv);
[[gnu::weak]] int runPreviewCommand(int argc, char** argv);
[[gnu::weak]] int runStartup(int argc, char** argv);
[[gnu::weak]] int runItemsCommand(int argc, char** argv);

// Shared by the subcommands.
std::string readStream(int fd);
bool readWholeFile(const char* path, std::string& out);
void writeOut(std::string_view bytes);
// Exit status for a result that is the absent value.
inline constexpr int absentStatus = 3;
inline constexpr int usageStatus = 2;

} // namespace quarnel
