// Status files: a copy of the whole status table in an INI file, section
// "Statusdatei" with "#01" = 1 marking the file, and per entry n (1..32) a
// section "n" holding the title ("a"), the message ("b") and the entry's
// EntryState ("c"). Backup slots are status files too (backup.h).
//
// Texts go to the INI service unchanged; it keeps line breaks, blanks at
// either end and outer quotes in a form that reads back exactly, and writes
// every other value plain, as Windows does.

#pragma once

#include <string>

#include "status_table.h"

class QWidget;

// Writes "#01" = 1, then "a", "b" and "c" of sections "1" to "32" into the
// file at `path` (created if missing). Keys and sections not written here
// stay as they were. Everything reaches the disk in one commit when the last
// object open on the file is released (here, unless a caller such as the
// backup keeps the file open). Throws PlatformError with the INI service's
// text ("In <path> kann nicht geschrieben werden") when the file cannot be
// written, or FolderNameMessage for a folder name; the old file is then left
// whole.
void SaveStatusFile(const std::string& path, const StatusTable& table, const EntryState& state);

// Reads the status file at `path` into the table: every title and message
// (empty where missing), and ticks the entries whose "c" is 1 (never
// unticks; EntryState is not touched). A file whose "#01" is not 1 (also a
// missing or unreadable file) leaves the table alone and returns false; when
// `path` is not empty it shows "<file name> #m05" under "#m00" (OK, no icon,
// no owner). A folder name (IsFolderName) leaves the table alone, returns
// false and shows FolderNameMessage instead. Never throws.
bool LoadStatusFile(const std::string& path, StatusTable& table);

// The name a chosen save name is written under: ".icq" appended unless the
// file name's extension (from its last dot on) is exactly ".icq". Throws
// PlatformError (FolderNameMessage) when `chosen` is a folder name
// (IsFolderName): nothing may land beside or inside the folder.
std::string StatusFileSaveName(const std::string& chosen);

// Whether `path` cannot name a status file: it ends in "/" or is a folder
// (also through a link).
bool IsFolderName(const std::string& path);
// MessageTexts "#m17" naming `path` ("\"<path>\" ist ein Ordner, keine
// Statusdatei." in German), in the language in force.
std::string FolderNameMessage(const std::string& path);

// The file name of `path` without its folder.
std::string FileNameOf(const std::string& path);

// The save command (Speichern1Click): asks for a name in the save dialog
// ("*.icq|*.icq"); on cancel nothing happens; otherwise writes the table
// under StatusFileSaveName(name). Throws like SaveStatusFile.
void SaveCommand(QWidget* owner, const StatusTable& table, const EntryState& state);

// The load command (LadenClick): asks "#m03" CR LF "#m04" (Yes/No, caption
// "#m00", no icon); Yes runs the save command first (which may be
// cancelled). Then asks for a file in the open dialog
// ("*.icq (Statusdatei)|*.icq") and loads it; a cancelled dialog does
// nothing. Throws like SaveStatusFile when the save on Yes fails.
void LoadCommand(QWidget* owner, StatusTable& table, const EntryState& state);
