// Thin services over the desktop: message boxes, file dialogs, the shell,
// process exit, the clock and the file system. Logic reaches them through
// Services(), and tests replace any of them with scripted versions.
//
// All text crossing these interfaces is Windows-1252 bytes in std::string.

#pragma once

#include <memory>
#include <string>
#include <vector>

class QWidget;
class FileSystem;

// YesNoCancel: Cancel is also the answer when the box is closed or Escape
// is pressed.
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgIcon { None, Information, Error };
enum class MsgResult { Ok, Yes, No, Cancel };

class MessageBoxService {
  public:
    virtual ~MessageBoxService() = default;
    // Shows a modal message box and returns the answer. owner may be null
    // (a box without owner window).
    virtual MsgResult Show(QWidget* owner, const std::string& caption, const std::string& text,
                           MsgButtons buttons, MsgIcon icon) = 0;
};

enum class FileDialogKind { Open, Save };

class FileDialogService {
  public:
    virtual ~FileDialogService() = default;
    // Shows a file dialog with a filter in the system's form
    // ("description|pattern"). Returns the chosen full path, or an empty
    // string when the user cancelled.
    virtual std::string Execute(QWidget* owner, FileDialogKind kind, const std::string& filter) = 0;
};

class ShellService {
  public:
    virtual ~ShellService() = default;
    // Opens a web address with the desktop's browser. The outcome is
    // returned but callers are free to ignore it.
    virtual bool OpenAddress(const std::string& address) = 0;
    // Starts a program file directly, without arguments and without a shell.
    virtual bool StartProgram(const std::string& path) = 0;
};

class ProcessService {
  public:
    virtual ~ProcessService() = default;
    // Ends the process at once with the exit code: no destructor, no event
    // loop, nothing saved. A test replacement records the code and returns,
    // so callers make this their last statement.
    virtual void Exit(int code) = 0;
};

struct LocalTime {
    int day = 1, month = 1, year = 1970, hour = 0, minute = 0, second = 0;
};

class ClockService {
  public:
    virtual ~ClockService() = default;
    // One reading of the local clock.
    virtual LocalTime Now() = 0;
};

// The process-wide set of services. Defaults are the real shell, process,
// clock and file system; messages and fileDialogs are empty until the
// program installs its own (UseDesktopDialogs for the windows, the console
// for the command line). Tests assign their own before exercising the code.
struct PlatformServices {
    std::shared_ptr<MessageBoxService> messages;
    std::shared_ptr<FileDialogService> fileDialogs;
    std::shared_ptr<ShellService> shell;
    std::shared_ptr<ProcessService> process;
    std::shared_ptr<ClockService> clock;
    std::shared_ptr<FileSystem> files;
};

// The services in force. Created with the real services on first use.
PlatformServices& Services();

// Puts back the real services, without message boxes and file dialogs (used
// by tests between cases).
void ResetServices();
