/*
 * Stands in for the platform services with scripted ones that hand out prepared answers and record
 * what was asked of them. A TestServices object puts its services into the shared Services() when
 * it is made; the test then loads answers and reads the records through the same shared pointers.
 * A question or file dialog with nothing prepared fails the test but still gets a reply, so the
 * code under test runs on.
 */
#include "test_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "registry_store.h"

MsgResult ScriptedMessages::Show(QWidget* owner, const std::string& caption,
                                 const std::string& text, MsgButtons buttons, MsgIcon icon) {
    shown.push_back({caption, text, buttons, icon, owner != nullptr});
    // Runs after the box is recorded and before an answer is taken, so the callback can inspect
    // the box and still queue its answer.
    if (onShow) onShow();
    // Boxes with only an OK button use up no answer.
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << caption << " / " << text;
        return MsgResult::No;
    }
    MsgResult answer = answers.front();
    answers.pop_front();
    return answer;
}

std::string ScriptedFileDialogs::Execute(QWidget*, FileDialogKind kind, const std::string& filter) {
    opened.emplace_back(kind, filter);
    if (names.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << filter;
        return {};
    }
    std::string name = names.front();
    names.pop_front();
    return name;
}

bool RecordingShell::OpenAddress(const std::string& address) {
    addresses.push_back(address);
    return true;
}

bool RecordingShell::StartProgram(const std::string& path) {
    programs.push_back(path);
    return true;
}

TestServices::TestServices() {
    PlatformServices& s = Services();
    s.messages = messages;
    s.fileDialogs = fileDialogs;
    s.shell = shell;
    s.process = process;
    s.clock = clock;
}

TestServices::~TestServices() {
    // Leave no scripted service behind for the next test.
    ResetServices();
    InstallRegistryBackend(nullptr);
}

std::string FixturePath(const std::string& name) {
    const char* dir = std::getenv("QUENDEL_FIXTURES");
    return std::string(dir ? dir : "tests/data/wine") + "/" + name;
}

std::string TestDataPath(const std::string& name) {
    const char* dir = std::getenv("QUENDEL_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + name;
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}
