// The program the crash harness (run.sh) kills, starves and runs twice: it
// makes one kind of change (a status file, Einst.ini, the backup ring, a
// Wine hive), each time to one new number everywhere, and says whether what
// it finds is whole: every file there, every value of one write (none
// torn), no completed write lost, no backup dropped, how many temporary
// files stay.
// Usage:
//   crash_driver write <folder> <kind>    changes until killed
//   crash_driver check <folder> <kind>    what a kill left
//   crash_driver once <folder> <kind>     one change
//   crash_driver kill-at <folder> <kind> N
//       one change, killed just before its Nth file call in the folder;
//       prints "completed calls C" when it ends before the Nth call
//   crash_driver fault-at <folder> <kind> N ERRNO
//       one change whose Nth write, flush, close, rename or link in the
//       folder fails with ERRNO (ENOSPC, EIO, EXDEV, EDQUOT)
//   crash_driver apply-loop <folder> <kind> <copy 1|2> <rounds>
//       the copy's own value (an account of the hive, a key of Einst.ini)
//       changed once a round, while the other copy changes its own
//   crash_driver copy-check <folder> <kind> <copy 1|2>
// Kinds: backup, status, settings, hive.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backup.h"
#include "error.h"
#include "error_reason.h"
#include "file_calls.h"
#include "file_system.h"
#include "ini_file.h"
#include "services.h"
#include "status_file.h"
#include "wine_registry.h"

namespace fs = std::filesystem;

namespace {

const std::string kOwners = "Software\\Mirabilis\\ICQ\\NewOwners\\";
// The accounts of tests/data/wine/user.reg the two copies write.
const char* const kAccounts[] = {"123456", "222"};
const char* const kSettingsKeys[] = {"#01", "#02", "#03", "#04", "#05", "#06"};
// What the driver notes beside the files it writes; never a product file.
const char* const kRecordFile = "crash-record";
const char* const kRingFile = "crash-ring";

std::string ListPath(int copy) {
    return kOwners + kAccounts[copy - 1] + "\\CustomStatusList\\";
}

MemoryStatusTable TableOf(long n) {
    MemoryStatusTable table;
    for (int e = 1; e <= EntryCount; ++e) {
        table.SetTitle(e, "Titel " + std::to_string(n));
        table.SetMessage(e, "Nachricht " + std::to_string(n) + "\r\nZeile 2");
    }
    return table;
}

std::vector<RegChange> HiveChanges(long n, int copy) {
    std::vector<RegChange> changes;
    const auto value = static_cast<uint32_t>(n);
    for (int e = 1; e <= EntryCount; ++e) {
        changes.push_back(
            {RegRoot::CurrentUser, ListPath(copy) + std::to_string(e), std::string("On"),
             RegValue{regtype::Dword, std::string(reinterpret_cast<const char*>(&value), 4)}});
    }
    return changes;
}

// One change of the kind to the number `n`.
void Change(const std::string& dir, const std::string& kind, long n) {
    if (kind == "backup") {
        MakeBackup(
            dir, [n](const std::string& path) { SaveStatusFile(path, TableOf(n), EntryState{}); });
    } else if (kind == "status") {
        SaveStatusFile(dir + "/liste.icq", TableOf(n), EntryState{});
    } else if (kind == "settings") {
        TIniFile ini(dir + "/Einst.ini");
        for (const char* key : kSettingsKeys) ini.WriteInteger("Einstellungen", key, int(n));
        ini.Free();
    } else {
        WineRegistry(dir).Apply(HiveChanges(n, 1));
    }
}

// The one number a status file holds in every entry; -1 when it is torn
// (missing, not a status file, or entries of different writes).
long StatusNumber(const std::string& path) {
    if (!fs::exists(path)) return -1;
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

// The number of the hive's 32 "On" values of the copy's account; -1 when
// they are not all one number (torn) or missing.
long HiveNumber(WineRegistry& registry, int copy) {
    std::set<std::string> values;
    for (int e = 1; e <= EntryCount; ++e) {
        const auto v =
            registry.GetValue(RegRoot::CurrentUser, ListPath(copy) + std::to_string(e), "On");
        values.insert(v && v->data.size() == 4 ? v->data : "missing");
    }
    if (values.size() != 1 || values.count("missing") != 0) return -1;
    uint32_t n;
    std::memcpy(&n, values.begin()->data(), 4);
    return long(n);
}

// The number the kind's files hold now (slot 1 for the ring); -1 when torn.
long Found(const std::string& dir, const std::string& kind) {
    if (kind == "backup") return StatusNumber(BackupSlotPath(dir, 1));
    if (kind == "status") return StatusNumber(dir + "/liste.icq");
    if (kind == "settings") {
        TIniFile ini(dir + "/Einst.ini");
        std::set<int> values;
        for (const char* key : kSettingsKeys)
            values.insert(ini.ReadInteger("Einstellungen", key, -1));
        ini.Free();
        return values.size() == 1 ? *values.begin() : -1;
    }
    WineRegistry registry(dir);
    return HiveNumber(registry, 1);
}

std::vector<long> Ring(const std::string& dir) {
    std::vector<long> ring;
    for (int k = 1; k <= BackupSlotCount; ++k) ring.push_back(StatusNumber(BackupSlotPath(dir, k)));
    return ring;
}

// The driver's notes are replaced whole, as the product's files are, so a
// kill never leaves one half-written.
void Note(const std::string& dir, const std::string& name, const std::string& text) {
    const std::string temp = dir + "/" + name + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text << "\n";
    }
    std::rename(temp.c_str(), (dir + "/" + name).c_str());
}

std::vector<long> ReadNote(const std::string& dir, const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::vector<long> numbers;
    for (long n; in >> n;) numbers.push_back(n);
    return numbers;
}

std::string RingText(const std::vector<long>& ring) {
    std::string text;
    for (long n : ring) text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

// The number last completed (0 before the first).
long Recorded(const std::string& dir) {
    const std::vector<long> note = ReadNote(dir, kRecordFile);
    return note.empty() ? 0 : note[0];
}

// One change to the next number; noted only after it returned.
void ChangeOnce(const std::string& dir, const std::string& kind) {
    const long n = Recorded(dir) + 1;
    // The ring as the change finds it: what may drop out is its oldest
    // backup only.
    if (kind == "backup") Note(dir, kRingFile, RingText(Ring(dir)));
    Change(dir, kind, n);
    Note(dir, kRecordFile, std::to_string(n));
}

bool IsTemporary(const fs::path& path) {
    return path.filename().string().find(".quendel-") != std::string::npos;
}

bool IsNote(const fs::path& path) {
    return path.filename().string().rfind("crash-", 0) == 0;
}

int TemporaryFiles(const std::string& dir) {
    int temporary = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (IsTemporary(e.path())) ++temporary;
    }
    return temporary;
}

// Prints "torn T missing M temporary X lost L value V recorded R": torn
// files (or values of different writes); missing backup slots, and backups
// of the ring the last change found that are gone, beyond its oldest;
// temporary files; 1 when a completed change is not there.
int Check(const std::string& dir, const std::string& kind) {
    int torn = 0, missing = 0;
    if (kind == "backup") {
        const std::vector<long> ring = Ring(dir);
        for (int k = 1; k <= BackupSlotCount; ++k) {
            const std::string slot = BackupSlotPath(dir, k);
            if (!fs::exists(slot)) {
                ++missing;
            } else if (ring[k - 1] < 0 || !ReadBackupSlot(dir, k).present) {
                ++torn;
            }
        }
        const std::vector<long> before = ReadNote(dir, kRingFile);
        for (size_t k = 0; k + 1 < before.size(); ++k) {
            const bool keeps = before[k] < 0 || std::count(ring.begin(), ring.end(), before[k]) > 0;
            if (!keeps && (k == 0 || before[k] != before[k - 1])) ++missing;
        }
    }
    const long value = Found(dir, kind), recorded = Recorded(dir);
    if (kind != "backup") torn = value < 0;
    const int lost = value >= 0 && value < recorded;
    std::printf("torn %d missing %d temporary %d lost %d value %ld recorded %ld\n", torn, missing,
                TemporaryFiles(dir), lost, value, recorded);
    return torn || missing || lost ? 1 : 0;
}

void Write(const std::string& dir, const std::string& kind) {
    for (;;) ChangeOnce(dir, kind);
}

std::string RealFolder(const std::string& dir) {
    return fs::canonical(dir).string();
}

int KillAt(const std::string& dir, const std::string& kind, long n) {
    const long next = Recorded(dir) + 1;
    if (kind == "backup") Note(dir, kRingFile, RingText(Ring(dir)));
    KillBeforeFileCall(n);
    WatchFileCalls(RealFolder(dir));
    Change(dir, kind, next);
    StopWatchingFileCalls();
    Note(dir, kRecordFile, std::to_string(next));
    std::printf("completed calls %ld\n", CountedFileCalls());
    return 0;
}

// Every file under `dir` but temporary files and the driver's notes, with
// its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || IsTemporary(e.path()) || IsNote(e.path())) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[e.path().string()] = bytes.str();
    }
    return files;
}

int ErrnoNamed(const std::string& name) {
    if (name == "ENOSPC") return ENOSPC;
    if (name == "EIO") return EIO;
    if (name == "EXDEV") return EXDEV;
    if (name == "EDQUOT") return EDQUOT;
    return 0;
}

// The file the kind's change names in its messages.
std::string NamedFile(const std::string& kind) {
    if (kind == "backup") return "1.icq";
    if (kind == "status") return "liste.icq";
    if (kind == "settings") return "Einst.ini";
    return "user.reg";
}

// Windows-1252 as UTF-8, for the terminal.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Prints one line: "failed message M changed C temporary T: <message>",
// "absorbed <call> value V temporary T" (the fault hit and the change still
// succeeded) or "completed calls C faultable F" (no Nth call).
int FaultAt(const std::string& dir, const std::string& kind, long n, const std::string& name) {
    const int error = ErrnoNamed(name);
    if (error == 0) {
        std::fprintf(stderr, "unknown errno %s\n", name.c_str());
        return 2;
    }
    const long next = Recorded(dir) + 1;
    if (kind == "backup") Note(dir, kRingFile, RingText(Ring(dir)));
    const std::map<std::string, std::string> before = Snapshot(dir);
    FailFileCall(n, error);
    WatchFileCalls(RealFolder(dir));
    std::string message;
    bool failed = false;
    try {
        Change(dir, kind, next);
    } catch (const PlatformError& e) {
        failed = true;
        message = e.what();
    }
    StopWatchingFileCalls();
    if (FailedCallKind() == FileCall::Other) {
        if (failed) {
            std::printf("error without a fault: %s\n", Printable(message).c_str());
            return 1;
        }
        Note(dir, kRecordFile, std::to_string(next));
        std::printf("completed calls %ld faultable %ld\n", CountedFileCalls(),
                    FaultableFileCalls());
        return 0;
    }
    const std::string call = FileCallName(FailedCallKind());
    if (!failed) {
        Note(dir, kRecordFile, std::to_string(next));
        const long value = Found(dir, kind);
        std::printf("absorbed %s on %s value %ld temporary %d\n", call.c_str(),
                    fs::path(FailedCallFile()).filename().c_str(), value, TemporaryFiles(dir));
        return value == next && TemporaryFiles(dir) == 0 ? 0 : 1;
    }
    // A clear message: German, naming the file and the reason in German,
    // no system text inside it.
    const bool clear = message.find(GermanErrorReason(error)) != std::string::npos &&
                       message.find(NamedFile(kind)) != std::string::npos &&
                       message.find(std::strerror(error)) == std::string::npos;
    const int changed = Snapshot(dir) != before;
    const int temporary = TemporaryFiles(dir);
    std::printf("failed message %s changed %d temporary %d call %s: %s\n",
                clear ? "clear" : "unclear", changed, temporary, call.c_str(),
                Printable(message).c_str());
    return clear && !changed && temporary == 0 ? 0 : 1;
}

// The copy's own number as the files hold it now; -1 when torn.
long CopyNumber(const std::string& dir, const std::string& kind, int copy, WineRegistry* registry) {
    if (kind == "settings") {
        TIniFile ini(dir + "/Einst.ini");
        const long n = ini.ReadInteger("Einstellungen", kSettingsKeys[copy - 1], 0);
        ini.Free();
        return n;
    }
    if (registry) return HiveNumber(*registry, copy);
    WineRegistry fresh(dir);
    return HiveNumber(fresh, copy);
}

std::string CopyNote(int copy) {
    return "crash-copy" + std::to_string(copy);
}

// Prints "rounds R failed F lost L last V seconds S": failed applies (each with its
// message on stderr), and rounds that found the copy's last successful
// apply gone.
int ApplyLoop(const std::string& dir, const std::string& kind, int copy, long rounds) {
    const auto start = std::chrono::steady_clock::now();
    WineRegistry registry(dir);
    long last = CopyNumber(dir, kind, copy, nullptr), failed = 0, lost = 0;
    for (long round = 1; round <= rounds; ++round) {
        // Read first, as the program does before it applies.
        const long there = CopyNumber(dir, kind, copy, kind == "hive" ? &registry : nullptr);
        if (there != last) {
            ++lost;
            std::fprintf(stderr, "copy %d round %ld: found %ld, applied %ld\n", copy, round, there,
                         last);
        }
        const long n = 1000000L * copy + round;
        try {
            if (kind == "settings") {
                TIniFile ini(dir + "/Einst.ini");
                ini.WriteInteger("Einstellungen", kSettingsKeys[copy - 1], int(n));
                ini.Free();
            } else {
                registry.Apply(HiveChanges(n, copy));
            }
            last = n;
            Note(dir, CopyNote(copy), std::to_string(last));
        } catch (const PlatformError& e) {
            ++failed;
            std::fprintf(stderr, "copy %d round %ld: %s\n", copy, round,
                         Printable(e.what()).c_str());
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("rounds %ld failed %ld lost %ld last %ld seconds %.1f\n", rounds, failed, lost,
                last, took.count());
    return lost ? 1 : 0;
}

int CopyCheck(const std::string& dir, const std::string& kind, int copy) {
    const std::vector<long> note = ReadNote(dir, CopyNote(copy));
    const long applied = note.empty() ? -1 : note[0];
    const long there = CopyNumber(dir, kind, copy, nullptr);
    std::printf("lost %d value %ld applied %ld\n", there != applied, there, applied);
    return there == applied ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: crash_driver write|check|once <folder> <kind>\n"
                 "       crash_driver kill-at <folder> <kind> N\n"
                 "       crash_driver fault-at <folder> <kind> N ENOSPC|EIO|EXDEV|EDQUOT\n"
                 "       crash_driver apply-loop <folder> settings|hive 1|2 <rounds>\n"
                 "       crash_driver copy-check <folder> settings|hive 1|2\n"
                 "kinds: backup|status|settings|hive\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string mode = argv[1], dir = argv[2], kind = argv[3];
    const std::vector<std::string> rest(argv + 4, argv + argc);
    try {
        if (mode == "write" && rest.empty()) Write(dir, kind);
        if (mode == "check" && rest.empty()) return Check(dir, kind);
        if (mode == "once" && rest.empty()) {
            ChangeOnce(dir, kind);
            return Check(dir, kind);
        }
        if (mode == "kill-at" && rest.size() == 1) return KillAt(dir, kind, std::stol(rest[0]));
        if (mode == "fault-at" && rest.size() == 2) {
            return FaultAt(dir, kind, std::stol(rest[0]), rest[1]);
        }
        if (mode == "apply-loop" && rest.size() == 2) {
            return ApplyLoop(dir, kind, std::stoi(rest[0]), std::stol(rest[1]));
        }
        if (mode == "copy-check" && rest.size() == 1) {
            return CopyCheck(dir, kind, std::stoi(rest[0]));
        }
        return Usage();
    } catch (const std::exception& e) {
        std::printf("error %s\n", Printable(e.what()).c_str());
        return 3;
    }
}
