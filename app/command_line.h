// The program's command line: which prefix to use and the commands that run
// without a window (list prefixes and accounts, export and import a status
// list). The commands use the windows' own logic through its seams and need
// no display; their output is UTF-8.

#pragma once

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
    // Not empty: the arguments are wrong. The language key of the message
    // and what its "%1" stands for; the program says so (UsageErrorText)
    // and ends with 2.
    std::string usageErrorKey;
    QString usageErrorArgument;
};

// One option as --help and the manual page describe it.
struct CommandLineOption {
    std::string names;      // "-h, --help"
    std::string valueName;  // "DIR", or empty
    std::string description;
};
// Every option, described in the language in force (UTF-8).
std::vector<CommandLineOption> CommandLineOptions();

// Reads the arguments (the first one is the program). At most one command;
// --account only with --export or --import; no other arguments.
CommandLineRequest ParseCommandLine(const QStringList& arguments);

// The message of a wrong call in the language in force (UTF-8); empty when
// the arguments are right.
std::string UsageErrorText(const CommandLineRequest& request);

// The --help text in the language in force (UTF-8).
std::string CommandLineHelp();

// Runs a command that needs no window (the command is not Window), or says
// what is wrong with the call, after setting up ProgramDir, console message
// boxes and the language chosen in the settings (--version needs none of
// them). A QCoreApplication must exist. Returns the exit code: 0 done, 1
// failed (its message on `err`), 2 usage error.
int RunCommandLine(const CommandLineRequest& request, std::ostream& out, std::ostream& err);
