// The program folder, where the program keeps its own files, and its set-up.

#pragma once

#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// Portable folder and installed copy.
//
// A folder unpacked anywhere writable keeps its files beside the executable
// (ProgramDir stays the executable's folder). A copy is "installed" when
//   - the install marker INSTALL_MARKER lies beside the executable (written
//     by `cmake --install` and so part of the Debian package), or
//   - the executable's folder is not writable for the user by its
//     permissions (or lies on a read-only file system).
// An installed copy gives every user an own ProgramDir, the folder "quendel"
// in ${XDG_DATA_HOME:-~/.local/share}, with one LNG folder in it that holds
// the shipped language files beside the user's own ones. Nothing is ever
// written into the installed program folder.

// Name of the marker file beside an installed executable. An INI file;
// section "Install", key "Data": the folder of the shipped files (LNG/, the
// licence page), relative to the executable's folder or absolute; missing:
// the executable's folder.
inline constexpr const char* INSTALL_MARKER = "quendel-install.ini";

struct ProgramDirSetup {
    std::string programDir;  // the writable ProgramDir
    std::string shippedDir;  // the folder holding the shipped LNG/ and licence page
    bool installed = false;
    // Shipped language files copied into ProgramDir/LNG by this start.
    std::vector<std::string> refreshedLanguageFiles;
    // Empty, or why the per-user folder could not be prepared (the program
    // goes on; later writes report their own errors).
    std::string error;
};

// Decides the layout for an executable in exeDir and prepares it: for an
// installed copy creates userDataHome/quendel and its LNG folder and copies
// every shipped "*.lng" that the user's LNG folder lacks (names compared
// without regard to case) or holds in an older copy (the shipped file's
// modification time is later than the user's copy); the copy keeps the
// shipped file's modification time. The user's own files are never deleted
// and a copy the user changed later than the shipped file is kept.
// userDataHome is ${XDG_DATA_HOME} or ~/.local/share. Sets nothing global.
ProgramDirSetup PrepareProgramDirFor(const std::string& exeDir, const std::string& userDataHome);

// Called once at program start, after the QApplication exists: runs
// PrepareProgramDirFor for the running executable and the user's data
// folder, sets ProgramDir, ShippedDir and the installed state. Problems are
// reported on standard error; the program goes on.
void PrepareProgramDir();

// The folder of the files shipped with the program (LNG/, the licence
// page): ProgramDir for a portable folder, the installed data folder for an
// installed copy.
const std::string& ShippedDir();

// True when PrepareProgramDir found an installed copy.
bool IsInstalledCopy();

// True when updates of this copy come from the system's package manager:
// an installed copy, or a build configured with QUENDEL_PACKAGED=ON. The
// update hand-over then only says so and installs nothing.
bool IsPackagedCopy();

// Overrides IsPackagedCopy (tests).
void SetPackagedCopy(bool packaged);
