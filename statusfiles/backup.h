#pragma once

// The backup ring: three status files "1.icq" (newest) to "3.icq" (oldest)
// in the folder "Backup" of the program's folder, each with the date and
// time it was made ("#DATE" d.m.yyyy, "#TIME" h:m:s, no leading zeros) in
// section "Statusdatei".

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

// Makes a backup: creates the folder, deletes "3.icq", renames "2.icq" to
// "3.icq" and "1.icq" to "2.icq" (each failure passed over silently), reads
// the clock once, writes "#DATE" and "#TIME" into "1.icq" and lets
// `saveTable` write the table into the same path while the file is held
// open, so that date, time and table reach the disk in one commit. When a
// rename fails because its target is still there, the existing "1.icq" is
// updated in place, keeping its other keys.
// Throws PlatformError with the INI service's text when "1.icq" cannot be
// written (nothing of this backup is on disk then), and passes on whatever
// `saveTable` throws (nothing is committed then either).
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
