// The backup ring: three status files "1.icq" (newest) to "3.icq" (oldest)
// in the folder "Backup" of the program's folder, each with the date and
// time it was made ("#DATE" d.m.yyyy, "#TIME" h:m:s, no leading zeros) in
// section "Statusdatei".

#pragma once

#include <functional>
#include <string>

struct LocalTime;

constexpr int BackupSlotCount = 3;

// programDir/Backup
std::string BackupFolder(const std::string& programDir);
// programDir/Backup/<slot>.icq for slot 1..3.
std::string BackupSlotPath(const std::string& programDir, int slot);

// "5.3.2007" and "9:5:7": decimal without leading zeros.
std::string BackupDateText(const LocalTime& time);
std::string BackupTimeText(const LocalTime& time);

// Makes a backup: creates the folder, reads the clock once, writes "#DATE",
// "#TIME" and, through `saveTable`, the table into a hidden file beside the
// slots (".1.icq.quendel-<process id>-backup") in one flushed commit, and
// only then turns the ring: "2.icq" becomes "3.icq", "1.icq" becomes
// "2.icq" and the new file "1.icq", each by a hard link (a copy where there
// are none) renamed over the slot, so a slot always names a whole backup,
// whenever the process is killed. When the ring cannot turn (a slot that
// cannot be replaced, or the new file cannot be renamed into "1.icq"),
// "1.icq" is updated in place instead, keeping its other keys. Throws
// PlatformError with the INI service's text for "1.icq" when the backup
// cannot be written: every slot is then as it was, or, when even the update
// in place fails after the ring turned, the old "1.icq" stands in slots 1
// and 2. Passes on whatever `saveTable` throws, with the same outcome.
void MakeBackup(const std::string& programDir,
                const std::function<void(const std::string& path)>& saveTable);

// What the restore dialog shows for a slot.
struct BackupSlotInfo {
    bool present = false;  // "#DATE" is not empty
    // date CR LF time " Uhr", or " kein Backup" CR LF " vorhanden!"
    std::string caption;
};

// Reads "#DATE" and "#TIME" of a slot. Never throws, never creates a file.
BackupSlotInfo ReadBackupSlot(const std::string& programDir, int slot);
