// Einst.ini: reads and writes the program's own settings through the INI service.

#include "settings_file.h"

#include "ini_file.h"
#include "program_dir.h"

// Reads and writes the program's own settings as keys of one INI file in the program directory.
// Each reader supplies the default for a missing key, and the writers only hand their values to
// the open TIniFile. Free must follow them, since it alone commits; destroying the object without
// it drops the writes.
std::string SettingsFile::Path() {
    return JoinPath(ProgramDir(), "Einst.ini");
}

SettingsFile::SettingsFile() : ini_(std::make_unique<TIniFile>(Path())) {}

SettingsFile::~SettingsFile() = default;

bool SettingsFile::Saved() {
    return ini_->ReadBool(kMarkerSection, "#01", false);
}

std::string SettingsFile::StartNumber(const std::string& defaultValue) {
    return ini_->ReadString(kSection, "#01", defaultValue);
}

bool SettingsFile::UseDefaultNumber() {
    return ini_->ReadBool(kSection, "#02", true);
}

int SettingsFile::UpdateMode() {
    return ini_->ReadInteger(kSection, "#03", 3);
}

std::string SettingsFile::Language() {
    return ini_->ReadString(kSection, "#04", kBuiltInLanguage);
}

std::string SettingsFile::StoredStartNumber() {
    // Until the marker is set, a number already in the file is ignored.
    return Saved() ? StartNumber("") : "";
}

void SettingsFile::Store(const SettingsValues& values) {
    ini_->WriteBool(kMarkerSection, "#01", true);
    ini_->WriteString(kSection, "#01", values.startNumber);
    ini_->WriteBool(kSection, "#02", values.useDefaultNumber);
    // Any mode outside 1..3 leaves the stored "#03" untouched, while the other keys are still
    // written.
    if (values.updateMode >= 1 && values.updateMode <= 3) {
        ini_->WriteInteger(kSection, "#03", values.updateMode);
    }
    ini_->WriteString(kSection, "#04", values.language);
}

std::string SettingsFile::WinePrefix() {
    return ini_->ReadString(kPrefixSection, "#01", "");
}

void SettingsFile::StoreWinePrefix(const std::string& prefix) {
    ini_->WriteString(kPrefixSection, "#01", prefix);
}

void SettingsFile::Free() {
    ini_->Free();
}
