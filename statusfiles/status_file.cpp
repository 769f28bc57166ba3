#include "status_file.h"

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StatusFileSaveName(const std::string& chosen) {
    const std::string name = FileNameOf(chosen);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".icq") == 0) return chosen;
    return chosen + ".icq";
}

void SaveStatusFile(const std::string&, const StatusTable&, const EntryState&) {}

bool LoadStatusFile(const std::string&, StatusTable&) { return false; }

void SaveCommand(QWidget*, const StatusTable&, const EntryState&) {}

void LoadCommand(QWidget*, StatusTable&, const EntryState&) {}
