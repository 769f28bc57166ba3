#pragma once

// The program's command line: which prefix to use and the commands that run
// without a window (list prefixes and accounts, export and import a status
// list). The commands use the windows' own logic through its seams and need
// no display; their output is UTF-8.

#include <QStringList>
#include <ostream>
#include <string>
#include <vector>

enum class CommandLineCommand { Window, Help, Version, ListPrefixes, List, Export, Import };

struct CommandLineRequest {
    CommandLineCommand command = CommandLineCommand::Window;
    std::string prefix;   // --prefix, file-system bytes; empty when not given
    std::string file;     // the FILE of --export or --import
    std::string account;  // --account; empty: the start account
    // Not empty: the arguments are wrong (UTF-8 text); the program says so
    // and ends with 2.
    std::string usageError;
};

// One option as --help and the manual page describe it.
struct CommandLineOption {
    std::string names;      // "-h, --help"
    std::string valueName;  // "DIR", or empty
    std::string description;
};
const std::vector<CommandLineOption>& CommandLineOptions();

// Reads the arguments (the first one is the program). At most one command;
// --account only with --export or --import; no other arguments.
CommandLineRequest ParseCommandLine(const QStringList& arguments);

// The --help text (UTF-8).
std::string CommandLineHelp();

// What is wrong with the prefix chosen for a run.
enum class PrefixProblem { None, NoWinePrefix, ChosenPrefixGone };
struct PrefixOfRun {
    PrefixProblem problem = PrefixProblem::None;
    std::string message;  // Windows-1252, naming the folder; empty with None
};

// Chooses the prefix of this run (--prefix, $WINEPREFIX, the stored choice,
// ...) and makes it the one in use. ProgramDir must be set.
// - None: all is well.
// - NoWinePrefix: --prefix or $WINEPREFIX names a folder that is no Wine
//   prefix; no prefix is made the one in use.
// - ChosenPrefixGone: the prefix chosen last in the window is no Wine prefix
//   any more. It is made the one in use all the same: nothing can be read
//   from it or written to it, and no other prefix is taken unasked.
PrefixOfRun UsePrefixOfRun(const std::string& commandLinePrefix);

// Runs a command that needs no window (the command is not Window), after
// setting up ProgramDir, console message boxes and the language chosen in
// the settings. A QCoreApplication must exist. Returns the exit code: 0
// done, 1 failed (its message on `err`), 2 usage error.
int RunCommandLine(const CommandLineRequest& request, std::ostream& out, std::ostream& err);
