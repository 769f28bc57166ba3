// Scripted platform services for tests. Install() puts them into
// Services() and puts the real ones back when the object goes away. A
// message box or file dialog nobody expected fails the test.

#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services.h"

struct ShownMessage {
    std::string caption;
    std::string text;
    MsgButtons buttons;
    MsgIcon icon;
    bool hadOwner;
};

class ScriptedMessages : public MessageBoxService {
  public:
    MsgResult Show(QWidget* owner, const std::string& caption, const std::string& text,
                   MsgButtons buttons, MsgIcon icon) override;
    // Answers for the coming Yes/No questions, in order.
    std::deque<MsgResult> answers;
    std::vector<ShownMessage> shown;
    // Called as each box is shown, when set.
    std::function<void()> onShow;
};

class ScriptedFileDialogs : public FileDialogService {
  public:
    std::string Execute(QWidget* owner, FileDialogKind kind, const std::string& filter) override;
    // Names the coming dialogs return, in order ("" = cancelled).
    std::deque<std::string> names;
    std::vector<std::pair<FileDialogKind, std::string>> opened;  // kind, filter
};

class RecordingShell : public ShellService {
  public:
    bool OpenAddress(const std::string& address) override;
    bool StartProgram(const std::string& path) override;
    std::vector<std::string> addresses;
    std::vector<std::string> programs;
};

class RecordingProcess : public ProcessService {
  public:
    void Exit(int code) override { exitCodes.push_back(code); }
    std::vector<int> exitCodes;
};

class FixedClock : public ClockService {
  public:
    LocalTime Now() override { return now; }
    LocalTime now;
};

// Replaces every service but the file system (which stays real unless the
// test sets it) for the life of the object; at its end the registry backend
// a test installed (InstallRegistryBackend) is removed.
class TestServices {
  public:
    TestServices();
    ~TestServices();
    std::shared_ptr<ScriptedMessages> messages = std::make_shared<ScriptedMessages>();
    std::shared_ptr<ScriptedFileDialogs> fileDialogs = std::make_shared<ScriptedFileDialogs>();
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    std::shared_ptr<RecordingProcess> process = std::make_shared<RecordingProcess>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
};

// Path of a file in the shared Wine fixtures folder.
std::string FixturePath(const std::string& name);
// Path of a file in tests/data.
std::string TestDataPath(const std::string& name);
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
