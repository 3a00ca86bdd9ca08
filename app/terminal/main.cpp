// quarnel: the window, or with a subcommand the same runs from a terminal. The window's
// libraries take tens of milliseconds to load and want a display, so this program has no
// window: it hands the window to its sibling quarnel-window, which does.
#include "CommandLine.h"
#include "Language.h"
#include "TerminalCommands.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarnel;

namespace {

void say(std::string_view line) {
    std::fprintf(stderr, "quarnel: %.*s\n", static_cast<int>(line.size()), line.data());
}

// The window program: beside this one in a build, in its own folder once installed.
std::string windowProgram() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    const std::string beside = folder + "quarnel-window";
    if (::access(beside.c_str(), X_OK) == 0) {
        return beside;
    }
    return folder + QUARNEL_WINDOW_FROM_BIN + "/quarnel-window";
}

int startWindow(char** argv, const std::string& folder, Language language) {
    struct stat status {};
    if (!folder.empty() && (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
        say(folder + std::string(Words{"：不是子命令，也不是文件夹（用法见 quarnel --help）",
                                       ": neither a subcommand nor a folder (see quarnel --help)"}
                                     .in(language)));
        return troubleStatus;
    }
    // The same name and arguments: the window takes its name for its class on the desktop.
    const std::string program = windowProgram();
    ::execv(program.c_str(), argv);
    say(program + ": " + std::strerror(errno));
    return troubleStatus;
}

} // namespace

int main(int argc, char** argv) {
    const Language language = userLanguage();
    const CommandLine line = parseCommandLine(argc, argv, language);
    if (!line.error.empty()) {
        say(line.error);
        return troubleStatus;
    }
    switch (line.subcommand) {
    case Subcommand::Window:
        return startWindow(argv, line.windowFolder, language);
    case Subcommand::Search:
        return searchFromTerminal(line, language);
    case Subcommand::Convert:
        return convertFromTerminal(line, language);
    case Subcommand::Undo:
        return undoFromTerminal(line, language);
    case Subcommand::Trad:
        return tradFromTerminal(line, language);
    case Subcommand::Help:
        std::fputs(usageText(language).c_str(), stdout);
        return doneStatus;
    case Subcommand::Version:
        std::puts("quarnel " QUARNEL_VERSION);
        return doneStatus;
    }
    return troubleStatus;
}
