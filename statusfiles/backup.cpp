#include "backup.h"

#include "program_dir.h"
#include "services.h"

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

void MakeBackup(const std::string&, const std::function<void(const std::string&)>&) {}

BackupSlotInfo ReadBackupSlot(const std::string&, int) {
    return {false, " kein Backup\r\n vorhanden!"};
}
