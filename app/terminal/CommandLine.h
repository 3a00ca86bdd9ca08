#pragma once

#include "Language.h"
#include "TerminalFormView.h"

#include <string>

namespace quarnel {

enum class Subcommand {
    Window, // no subcommand: the window, with a folder when one is given
    Search,
    Convert,
    Undo,
    Trad,
    Help,
    Version,
};

// A command line taken apart.
struct CommandLine {
    Subcommand subcommand = Subcommand::Window;
    TerminalChoices choices;
    bool nulSeparated = false;
    // For the window: the one argument, which should name a folder; empty: none given.
    std::string windowFolder;
    // What is wrong with the command line, in the user's language; empty when nothing is.
    std::string error;
};

// argv as the command takes it: `quarnel [SUBCOMMAND] [OPTION...] [ARGUMENT...]`, options
// before, between or after the arguments, `--` ending the options, and `--name=value` the same
// as `--name value`.
CommandLine parseCommandLine(int argc, const char* const* argv, Language language);

// What `quarnel --help` prints.
std::string usageText(Language language);

} // namespace quarnel
