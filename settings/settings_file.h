// Einst.ini in ProgramDir: the program's own settings, two sections and five
// keys, read and written through the INI service.
//
//   [ICQStatFile]  #01  1 once the settings were saved with OK
//   [Einstellungen]
//                  #01  start account number, stored as typed
//                  #02  use ICQ's last-used account instead (1/0)
//                  #03  UpdateMode: 1 check at start, 2 at exit, 3 never
//                  #04  language: "deutsch" or a language file's display name
//   [Wine]         #01  the Wine prefix the user chose last (a folder path)

#pragma once

#include <memory>
#include <string>

class TIniFile;

// The values OK stores, in the form the settings dialog shows them.
struct SettingsValues {
    std::string startNumber;
    bool useDefaultNumber = true;
    // 1..3; 0 when no radio button is checked, then "#03" is not written.
    int updateMode = 3;
    std::string language;
};

class SettingsFile {
  public:
    static constexpr const char* kSection = "Einstellungen";
    static constexpr const char* kMarkerSection = "ICQStatFile";
    // A section of its own, so that choosing a prefix leaves the other
    // sections byte for byte.
    static constexpr const char* kPrefixSection = "Wine";
    static constexpr const char* kShownStartNumber = "XXXXXXXXX";
    static constexpr const char* kBuiltInLanguage = "deutsch";

    // ProgramDir() + "/Einst.ini".
    static std::string Path();

    // Opens Einst.ini; nothing is read or written yet. A missing file reads
    // as defaults and comes into being with the first committed write.
    SettingsFile();
    // Releases without committing when Free was not called.
    ~SettingsFile();

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // "ICQStatFile"/"#01", default false.
    bool Saved();
    // "Einstellungen"/"#01" with the caller's default ("XXXXXXXXX" when the
    // dialog shows it, empty at start-up and for Abbrechen).
    std::string StartNumber(const std::string& defaultValue);
    // "#02", default true.
    bool UseDefaultNumber();
    // "#03", default 3, as stored: a hand-edited value may lie outside 1..3.
    int UpdateMode();
    // "#04", default "deutsch".
    std::string Language();
    // The start account the settings give: "Einstellungen"/"#01" once they
    // were saved with OK ("ICQStatFile"/"#01" set), else empty.
    std::string StoredStartNumber();

    // OK's writes, in this order: "ICQStatFile"/"#01" = 1, then "#01",
    // "#02", "#03" (skipped when values.updateMode is 0), "#04" of
    // "Einstellungen". Held until Free.
    void Store(const SettingsValues& values);

    // "Wine"/"#01": the prefix chosen last; empty when none was chosen.
    std::string WinePrefix();
    // Writes "Wine"/"#01" (held until Free); nothing else changes.
    void StoreWinePrefix(const std::string& prefix);

    // Commits what Store or StoreWinePrefix wrote. Throws PlatformError ("In <path> kann nicht
    // geschrieben werden") when the file cannot be written; the old file
    // then stays whole.
    void Free();

  private:
    std::unique_ptr<TIniFile> ini_;
};
