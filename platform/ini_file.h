// TIniFile: the profile-file service every file of the system goes through
// (Einst.ini, status and backup files, language files, the update manifest).
// Text is Windows-1252 bytes.
//
// Reading follows Windows' private-profile functions: section and key
// names match without regard to case and without surrounding blanks; values
// are trimmed and lose one pair of outer quotes; the first duplicate wins; at
// most 2047 bytes are returned; any CR or LF ends a line; a NUL ends a value;
// a file with a UTF-8 or UTF-16 byte-order mark is read as Windows-1252 and
// written back in its own encoding. A default comes back exactly as given.
// ReadInteger takes Delphi's integer forms (leading blanks, a sign, "$",
// "x" or "0x" hex); anything else, an empty value or an overflow gives the
// default. ReadBool is ReadInteger(default ? 1 : 0) != 0. Reading never
// creates or changes a file, and never waits: a named pipe or a device in
// place of the file, or a file larger than kMaxProfileFileBytes, makes the
// first read throw PlatformError("Die Datei \"<path>\" kann nicht gelesen
// werden" with the German reason). A missing file, or one that cannot be
// read for another reason, reads as empty.
//
// Writing: a plain value is written "key=value", exactly as Windows writes
// it. Values Windows would not read back as written are stored so that they
// read back exactly here (byte 01-FF, up to 2047 bytes): blanks at either
// end or outer quotes -> the value in double quotes; CR, LF or NUL (or a
// leading byte 01) -> `"` 01 escaped-text `"`, with "\\", "\r", "\n", "\0"
// (details in ini_document.h). A new file is "[Sec]" CR LF "key=value" CR LF;
// a new key goes after the last line of its section, a new section at the
// end; every other byte of the file stays as it was. Writing the value a
// read already gives changes nothing.
//
// Objects open on the same file (found without regard to case) share one
// view of it: what one wrote is seen by every later read through any of
// them. Writes are held in memory; the release (Free) of the last object
// open on a file commits them all at once through Services().files'
// WriteFileAtomic (temporary file, flushed, renamed; no folder is created).
// Nothing changed: nothing is written. The commit holds the folder's lock
// (folder_lock.h); when another copy of the program changed the file since
// it was read, the writes are made on top of what the file holds now. A
// commit that cannot be made throws PlatformError("In <path> kann nicht
// geschrieben werden", followed by ": " and the German reason when there is
// one: the system's error, the lock held too long, or a value we change that
// another program changed meanwhile) and leaves the old file whole. When the
// last object is released without Free (an error unwinding), the writes held
// for the file are dropped.

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class IniView;

// The largest profile file that is read: 256 MiB. Status lists are a few
// KiB; a larger file (a status file that would not fit in memory) is
// refused with the file error before it is read.
inline constexpr size_t kMaxProfileFileBytes = size_t(256) << 20;

// The integer ReadInteger reads from a value, as Delphi's StrToInt takes it:
// leading blanks, a sign, "$", "x" or "0x" for hex (whose digits may fill
// all 32 bits), nothing else before or after the digits. Returns nullopt for
// anything else, an empty text or an overflow.
std::optional<int> ParseInteger(std::string_view text);

class TIniFile {
  public:
    // Binds a new object to the file at `path` (found without regard to
    // case); nothing is read or written yet.
    explicit TIniFile(const std::string& path);
    // Releases without committing when the object was not freed, e.g. while
    // an error unwinds; when it was the last object open on the file, the
    // writes held for it are dropped. Never throws.
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue);
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue);
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);

    // The value is taken over (moved in, it is not copied).
    void WriteString(const std::string& section, const std::string& key, std::string value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Releases the object. When it is the last one open on its file, all
    // writes made through any object are committed now. Throws PlatformError
    // when the commit fails. Calling it twice does nothing the second time.
    void Free();

  private:
    IniView& View();  // throws std::logic_error after Free

    std::string fileName_;
    std::shared_ptr<IniView> view_;
};
