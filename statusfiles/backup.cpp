// The backup ring of three status files in ProgramDir/Backup.

#include "backup.h"

#include "error.h"
#include "file_system.h"
#include "ini_file.h"
#include "leftovers.h"
#include "program_dir.h"
#include "qt_text.h"
#include "services.h"

namespace {

const char* const HeaderSection = "Statusdatei";

}  // namespace

std::string BackupFolder(const std::string& programDir) {
    return JoinPath(programDir, "Backup");
}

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

namespace {

// Writes date, time and table into the file at `path`, as one commit: the
// date object stays open while `saveTable` writes through its own object on
// the same file, so a failed write leaves no file dated without its table
// (an error thrown before Free releases without committing).
void WriteBackupFile(const std::string& path, const LocalTime& now,
                     const std::function<void(const std::string& path)>& saveTable) {
    TIniFile ini(path);
    ini.WriteString(HeaderSection, "#DATE", BackupDateText(now));
    ini.WriteString(HeaderSection, "#TIME", BackupTimeText(now));
    saveTable(path);
    ini.Free();
}

// The name under which this process prepares what becomes `slotName`: a
// hidden file beside the slots that names the process, so that it is told
// apart from another copy's and from the slots, and reclaimed when the
// process was killed before it became a slot.
std::string PreparedName(const std::string& folder, const std::string& slotName) {
    return JoinPath(folder, "." + slotName + TemporaryMark() + "backup");
}

// Gives the file `from` the second name `to`: a hard link, or a flushed copy
// where the file system has no links (a FAT drive).
bool SecondName(FileSystem& files, const std::string& from, const std::string& to) {
    if (files.LinkFile(from, to)) return true;
    std::string data, error;
    return files.ReadFile(from, data) && files.WriteFileAtomic(to, data, error);
}

}  // namespace

void MakeBackup(const std::string& programDir,
                const std::function<void(const std::string& path)>& saveTable) {
    FileSystem& files = *Services().files;
    // An existing folder is found without regard to case, as on Windows.
    const std::string folder = files.Resolve(BackupFolder(programDir));
    files.CreateDir(folder);
    const auto slotName = [](int k) { return std::to_string(k) + ".icq"; };
    const auto slot = [&](int k) { return JoinPath(folder, slotName(k)); };
    const LocalTime now = Services().clock->Now();

    // The new backup is written whole and flushed before any slot changes,
    // so a backup that cannot be written (a full disk) leaves the ring as it
    // was.
    const std::string fresh = PreparedName(folder, slotName(1));
    files.DeleteFile(fresh);  // a leftover of an earlier process of this id
    try {
        WriteBackupFile(fresh, now, saveTable);
    } catch (const PlatformError& e) {
        files.DeleteFile(fresh);
        // The user knows the slot, not the file it was prepared in. The
        // message spells paths as its text does (PathText).
        std::string message = e.what();
        const std::string shown = PathText(fresh);
        const size_t at = message.find(shown);
        if (at != std::string::npos) message.replace(at, shown.size(), PathText(slot(1)));
        throw PlatformError(message);
    } catch (...) {
        files.DeleteFile(fresh);
        throw;
    }

    // The ring turns from the oldest slot on. Each slot gets its new content
    // by a second name (a hard link, or a copy) that is then renamed over it, so a slot
    // always names a whole backup: a kill at any moment leaves the old ring,
    // the new one, or a ring in which one backup stands in two slots.
    // When a step cannot be made (a slot that cannot be replaced), "1.icq"
    // is updated in place instead, keeping its other keys, and the older
    // slots stay as they are. The INI service's text says why when that
    // fails too.
    const auto inPlace = [&](const std::string& link) {
        files.DeleteFile(link);
        files.DeleteFile(fresh);
        WriteBackupFile(slot(1), now, saveTable);
    };
    for (int k = BackupSlotCount; k >= 2; --k) {
        if (!files.Exists(slot(k - 1))) continue;  // nothing to move up yet
        const std::string link = PreparedName(folder, slotName(k));
        files.DeleteFile(link);
        if (SecondName(files, slot(k - 1), link) && files.ReplaceFile(link, slot(k))) continue;
        inPlace(link);
        return;
    }
    // The ring has turned: "2.icq" already holds the old "1.icq", so slot 1
    // must get the new backup, not keep the old one twice.
    if (!files.ReplaceFile(fresh, slot(1))) inPlace(fresh);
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
