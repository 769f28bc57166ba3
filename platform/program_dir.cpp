#include "program_dir.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

struct ProgramPaths {
    std::string dir;
    std::string fileName;
    bool set = false;
};

ProgramPaths& Paths() {
    static ProgramPaths paths;
    if (!paths.set) {
        paths.set = true;
        const QString exe = QCoreApplication::applicationFilePath();
        if (!exe.isEmpty()) {
            const QFileInfo info(exe);
            paths.dir = info.absolutePath().toStdString();
            paths.fileName = info.fileName().toStdString();
        } else {
            paths.dir = ".";
            paths.fileName = "ICQ-Quendel";
        }
    }
    return paths;
}

}  // namespace

const std::string& ProgramDir() { return Paths().dir; }

void SetProgramDir(const std::string& dir) {
    Paths().dir = dir;
    while (Paths().dir.size() > 1 && Paths().dir.back() == '/') Paths().dir.pop_back();
}

const std::string& ProgramFileName() { return Paths().fileName; }

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}
