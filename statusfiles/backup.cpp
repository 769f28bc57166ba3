#include "backup.h"

#include "file_system.h"
#include "ini_file.h"
#include "program_dir.h"
#include "services.h"

namespace {

const char* const HeaderSection = "Statusdatei";

}  // namespace

std::string BackupFolder(const std::string& programDir) { return JoinPath(programDir, "Backup"); }

std::string BackupSlotPath(const std::string& programDir, int slot) {
    return JoinPath(BackupFolder(programDir), std::to_string(slot) + ".icq");
}

std::string BackupDateText(const LocalTime& time) {
    return std::to_string(time.day) + "." + std::to_string(time.month) + "." +
           std::to_string(time.year);
}

std::string BackupTimeText(const LocalTime& time) {
    return std::to_string(time.hour) + ":" + std::to_string(time.minute) + ":" +
           std::to_string(time.second);
}

void MakeBackup(const std::string& programDir,
                const std::function<void(const std::string& path)>& saveTable) {
    FileSystem& files = *Services().files;
    // Preparatory steps: each failure is passed over. A rename whose target
    // is still there fails, so the ring then stays as it is and "1.icq" is
    // updated in place.
    // An existing folder is found without regard to case, as on Windows.
    const std::string folder = files.Resolve(BackupFolder(programDir));
    files.CreateDir(folder);
    const auto slot = [&folder](int k) { return JoinPath(folder, std::to_string(k) + ".icq"); };
    files.DeleteFile(slot(3));
    files.RenameFile(slot(2), slot(3));
    files.RenameFile(slot(1), slot(2));

    const LocalTime now = Services().clock->Now();
    const std::string path = slot(1);
    // This object stays open while the table is written through its own
    // object on the same file, so date, time and table are committed
    // together at Free: a failed write leaves no slot dated without its
    // table. An error thrown before Free releases without committing.
    TIniFile ini(path);
    ini.WriteString(HeaderSection, "#DATE", BackupDateText(now));
    ini.WriteString(HeaderSection, "#TIME", BackupTimeText(now));
    saveTable(path);
    ini.Free();
}

BackupSlotInfo ReadBackupSlot(const std::string& programDir, int slot) {
    TIniFile ini(BackupSlotPath(programDir, slot));
    BackupSlotInfo info;
    const std::string date = ini.ReadString(HeaderSection, "#DATE", "");
    if (date.empty()) {
        info.caption = " kein Backup\r\n vorhanden!";
    } else {
        info.present = true;
        info.caption = date + "\r\n" + ini.ReadString(HeaderSection, "#TIME", "") + " Uhr";
    }
    ini.Free();
    return info;
}
