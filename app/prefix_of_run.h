#pragma once

// The Wine prefix of this run, chosen once at start by the window and by
// the command line alike.

#include <string>

// Chooses the prefix of this run (--prefix, $WINEPREFIX, the stored choice,
// ...) and makes it the one in use. ProgramDir must be set. False, with the
// reason in `error` (UTF-8), when --prefix names no Wine prefix.
bool UsePrefixOfRun(const std::string& commandLinePrefix, std::string& error);
