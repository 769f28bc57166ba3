// Chooses the Wine prefix of a run, once at start, for the window and the
// command line alike.

#pragma once

#include <string>

// What is wrong with the prefix chosen for a run.
enum class PrefixProblem { None, NoWinePrefix, ChosenPrefixGone };
struct PrefixOfRun {
    PrefixProblem problem = PrefixProblem::None;
    // The folder that is no Wine prefix (file-system bytes); empty with None.
    std::string folder;
    // NoWinePrefix: the folder came from WINEPREFIX, not from --prefix.
    bool fromEnvironment = false;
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

// What is wrong with the run's prefix, naming the folder, in the language in
// force (Windows-1252). Empty with None.
std::string PrefixOfRunMessage(const PrefixOfRun& run);
