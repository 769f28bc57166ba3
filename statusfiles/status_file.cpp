// Saves the status table to a status file and loads it back.

#include "status_file.h"

#include <sys/stat.h>

#include "error.h"
#include "ini_file.h"
#include "message_texts.h"
#include "qt_text.h"
#include "services.h"

namespace {

// Saving and loading share these two names; if either changes, files saved before no longer pass
// the marker check in LoadStatusFile.
const char* const HeaderSection = "Statusdatei";
const char* const MarkerKey = "#01";

}  // namespace

std::string FileNameOf(const std::string& path) {
    // Only what follows the last slash counts: "/a/b.icq" gives "b.icq", a path without a slash
    // comes back whole, and "/a/" gives an empty name.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolderName(const std::string& path) {
    struct stat st;
    // A trailing slash decides without asking the disk, so it counts even where nothing exists. A
    // failed stat, as for a file still to be created, means "not a folder", so new names get
    // through.
    return (!path.empty() && path.back() == '/') ||
           (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::string FolderNameMessage(const std::string& path) {
    return TextWith("#m17", PathText(path));
}

std::string StatusFileSaveName(const std::string& chosen) {
    if (IsFolderName(chosen)) throw PlatformError(FolderNameMessage(chosen));
    // The extension is taken from the file name only, so that a dot in a
    // folder name does not count; it is compared with regard to case.
    const std::string name = FileNameOf(chosen);
    const auto dot = name.find_last_of('.');
    // "x.icq" stays as it is, while "x.ICQ" becomes "x.ICQ.icq" and "x.old" becomes "x.old.icq".
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".icq") == 0)
        return chosen;
    return chosen + ".icq";
}

void SaveStatusFile(const std::string& path, const StatusTable& table, const EntryState& state) {
    // Checked here as well because a path can arrive without having gone through
    // StatusFileSaveName.
    if (IsFolderName(path)) throw PlatformError(FolderNameMessage(path));
    TIniFile ini(path);
    ini.WriteInteger(HeaderSection, MarkerKey, 1);
    for (int n = 1; n <= EntryCount; ++n) {
        const std::string section = std::to_string(n);
        ini.WriteString(section, "a", table.Title(n));
        ini.WriteString(section, "b", table.Message(n));
        ini.WriteInteger(section, "c", state[n]);
    }
    ini.Free();
}

bool LoadStatusFile(const std::string& path, StatusTable& table) {
    if (path.empty()) return false;
    if (IsFolderName(path)) {
        Services().messages->Show(nullptr, Texts().Get("#m00"), FolderNameMessage(path),
                                  MsgButtons::Ok, MsgIcon::None);
        return false;
    }
    TIniFile ini(path);
    // The default 0 makes a missing file, section or key fail like a wrong mark. The test has to
    // come before the loop, whose empty defaults would otherwise blank all the titles and
    // messages.
    if (ini.ReadInteger(HeaderSection, MarkerKey, 0) != 1) {
        // Released first, so that the object is not held while the message is up.
        ini.Free();
        Services().messages->Show(nullptr, Texts().Get("#m00"),
                                  PathText(FileNameOf(path)) + " " + Texts().Get("#m05"),
                                  MsgButtons::Ok, MsgIcon::None);
        return false;
    }
    for (int n = 1; n <= EntryCount; ++n) {
        const std::string section = std::to_string(n);
        table.SetTitle(n, ini.ReadString(section, "a", ""));
        table.SetMessage(n, ini.ReadString(section, "b", ""));
        // Ticks only: an entry saved as not enabled keeps its check box.
        if (ini.ReadInteger(section, "c", 0) == 1) table.SetEnabled(n, true);
    }
    ini.Free();
    return true;
}

void SaveCommand(QWidget* owner, const StatusTable& table, const EntryState& state) {
    const std::string chosen =
        Services().fileDialogs->Execute(owner, FileDialogKind::Save, "*.icq|*.icq");
    if (chosen.empty()) return;
    SaveStatusFile(StatusFileSaveName(chosen), table, state);
}

void LoadCommand(QWidget* owner, StatusTable& table, const EntryState& state) {
    const MsgResult answer = Services().messages->Show(
        nullptr, Texts().Get("#m00"), Texts().Get("#m03") + "\r\n" + Texts().Get("#m04"),
        MsgButtons::YesNo, MsgIcon::None);
    // A cancelled save dialog returns normally and loading goes on. A failed save throws out of
    // this function, so the table that could not be saved is not replaced.
    if (answer == MsgResult::Yes) SaveCommand(owner, table, state);
    const std::string chosen =
        Services().fileDialogs->Execute(owner, FileDialogKind::Open, "*.icq (Statusdatei)|*.icq");
    if (chosen.empty()) return;
    // The result can be dropped: LoadStatusFile has already shown the user why a chosen file was
    // refused.
    LoadStatusFile(chosen, table);
}
