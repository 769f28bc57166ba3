#pragma once

#include <string>

// The folder holding the running program file, without a trailing
// separator. Every file the system keeps for itself (Einst.ini, Backup/,
// LNG/, the update manifest) is found from here.
const std::string& ProgramDir();

// Replaces ProgramDir (tests, and installed copies that keep a per-user
// folder).
void SetProgramDir(const std::string& dir);

// The file name under which the program was started (for the update
// manifest's "#02").
const std::string& ProgramFileName();

// dir + "/" + name; a name that already starts a path is appended as is.
std::string JoinPath(const std::string& dir, const std::string& name);
