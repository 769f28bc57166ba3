// The program the crash harness (run.sh) kills: "write" makes one kind of
// change over and over, each time to one new number everywhere, until it
// is killed; "check" says whether what it left is whole: every file there,
// every value of one write (none torn), and how many temporary files stay.
// Usage: crash_driver write|check <folder> backup|status|settings|hive

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "backup.h"
#include "file_system.h"
#include "ini_file.h"
#include "services.h"
#include "status_file.h"
#include "wine_registry.h"

namespace {

const std::string kList = "Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\";

MemoryStatusTable TableOf(long n) {
    MemoryStatusTable table;
    for (int e = 1; e <= EntryCount; ++e) {
        table.SetTitle(e, "Titel " + std::to_string(n));
        table.SetMessage(e, "Nachricht " + std::to_string(n) + "\r\nZeile 2");
    }
    return table;
}

void Write(const std::string& dir, const std::string& kind) {
    for (long n = 1;; ++n) {
        if (kind == "backup") {
            MakeBackup(dir, [n](const std::string& path) {
                SaveStatusFile(path, TableOf(n), EntryState{});
            });
        } else if (kind == "status") {
            SaveStatusFile(dir + "/liste.icq", TableOf(n), EntryState{});
        } else if (kind == "settings") {
            TIniFile ini(dir + "/Einst.ini");
            for (const char* key : {"#01", "#02", "#03", "#04", "#05", "#06"}) {
                ini.WriteInteger("Einstellungen", key, int(n));
            }
            ini.Free();
        } else {
            WineRegistry registry(dir);
            std::vector<RegChange> changes;
            for (int e = 1; e <= EntryCount; ++e) {
                changes.push_back(
                    {RegRoot::CurrentUser, kList + std::to_string(e), std::string("On"),
                     RegValue{regtype::Dword, std::string(reinterpret_cast<char*>(&n), 4)}});
            }
            registry.Apply(changes);
        }
    }
}

// The one number a status file holds in every entry; -1 when it is torn
// (missing, not a status file, or entries of different writes).
long StatusNumber(const std::string& path) {
    if (!std::filesystem::exists(path)) return -1;
    TIniFile ini(path);
    long number = -1;
    bool whole = ini.ReadInteger("Statusdatei", "#01", 0) == 1;
    for (int e = 1; whole && e <= EntryCount; ++e) {
        const std::string title = ini.ReadString(std::to_string(e), "a", "");
        const std::string message = ini.ReadString(std::to_string(e), "b", "");
        if (title.rfind("Titel ", 0) != 0) {
            whole = false;
            break;
        }
        const long n = std::stol(title.substr(6));
        whole = (number < 0 || n == number) &&
                message == "Nachricht " + title.substr(6) + "\r\nZeile 2";
        number = n;
    }
    ini.Free();
    return whole ? number : -1;
}

int Check(const std::string& dir, const std::string& kind) {
    int torn = 0, missing = 0;
    if (kind == "backup") {
        for (int k = 1; k <= BackupSlotCount; ++k) {
            const std::string slot = BackupSlotPath(dir, k);
            if (!std::filesystem::exists(slot)) {
                ++missing;
            } else if (StatusNumber(slot) < 0 || !ReadBackupSlot(dir, k).present) {
                ++torn;
            }
        }
    } else if (kind == "status") {
        torn = StatusNumber(dir + "/liste.icq") < 0;
    } else if (kind == "settings") {
        TIniFile ini(dir + "/Einst.ini");
        std::set<int> values;
        for (const char* key : {"#01", "#02", "#03", "#04", "#05", "#06"}) {
            values.insert(ini.ReadInteger("Einstellungen", key, -1));
        }
        ini.Free();
        torn = values.size() != 1 || values.count(-1) != 0;
    } else {
        WineRegistry registry(dir);
        std::set<std::string> values;
        for (int e = 1; e <= EntryCount; ++e) {
            const auto v = registry.GetValue(RegRoot::CurrentUser, kList + std::to_string(e), "On");
            values.insert(v ? v->data : "missing");
        }
        torn = values.size() != 1 || values.count("missing") != 0;
    }
    int temporary = 0;
    const std::string folder = kind == "backup" ? BackupFolder(dir) : dir;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename().string().find(".quendel-") != std::string::npos) ++temporary;
    }
    std::printf("torn %d missing %d temporary %d\n", torn, missing, temporary);
    return torn || missing ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: crash_driver write|check <folder> backup|status|settings|hive\n");
        return 2;
    }
    const std::string mode = argv[1], dir = argv[2], kind = argv[3];
    try {
        if (mode == "write") Write(dir, kind);
        return Check(dir, kind);
    } catch (const std::exception& e) {
        std::printf("error %s\n", e.what());
        return 3;
    }
}
