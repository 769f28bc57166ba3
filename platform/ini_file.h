#pragma once

// TIniFile: the profile-file service every file of the system goes through
// (Einst.ini, status and backup files, language files, the update manifest).
// Text is Windows-1252 bytes.
//
// Reading follows Windows' private-profile functions: section and key
// names match without regard to case and without surrounding blanks; values
// are trimmed and lose one pair of outer quotes; the first duplicate wins; at
// most 2047 bytes are returned; any CR or LF ends a line. A default comes
// back exactly as given. Reading never creates or changes a file.
//
// Objects open on the same file share one view of it: what one wrote is seen
// by every later read through any of them. Writes are held in memory; the
// release (Free) of the last object open on a file commits them all at once,
// replacing the file atomically and durably. A commit that cannot be made
// throws PlatformError("In <path> kann nicht geschrieben werden") and leaves
// the old file whole. (The encoding used for values Windows cannot keep on
// one line is documented in ini_file.cpp.)

#include <memory>
#include <string>

class IniView;

class TIniFile {
public:
    // Binds a new object to the file at `path` (found without regard to
    // case); nothing is read or written yet.
    explicit TIniFile(const std::string& path);
    // Releases without committing when the object was not freed, e.g. while
    // an error unwinds. Never throws.
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue);
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue);
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Releases the object. When it is the last one open on its file, all
    // writes made through any object are committed now. Throws PlatformError
    // when the commit fails. Calling it twice does nothing the second time.
    void Free();

private:
    std::string fileName_;
    std::shared_ptr<IniView> view_;
};
