// The main window's Exit command runs the same closing sequence as its
// close box, with each update mode.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTemporaryDir>
#include <filesystem>

#include "file_system.h"
#include "main_window.h"
#include "program_dir.h"
#include "settings_dialog.h"
#include "test_http_server.h"
#include "test_services.h"
#include "update_check.h"
#include "update_dialog.h"
#include "wait_until.h"

namespace {

struct Outcome {
    std::vector<int> exitCodes;
    std::vector<std::string> messages;
    bool manifestLeft = false;
    bool operator==(const Outcome&) const = default;
};

// Lets the queued closing sequence run: it ends by asking, by showing a
// message or by ending the process.
void WaitForClosingSequence(const TestServices& services) {
    WaitUntil(
        [&] { return !services.process->exitCodes.empty() || !services.messages->shown.empty(); },
        10000);
    QApplication::processEvents();
}

// With `edited`, the table holds a change not yet applied when it closes.
Outcome Close(int updateMode, bool viaExit, bool edited = false) {
    QTemporaryDir dir;
    SetProgramDir(dir.path().toStdString());
    TestServices services;
    services.messages->answers = {MsgResult::No, MsgResult::No};
    TestHttpServer server;
    // An update on offer, unsigned (the question comes before any check of
    // the signature).
    server.Serve("/quendel/update.ini", "[Update]\r\n#01=1.3\r\n");
    const std::string savedAddress = ManifestAddress();
    SetManifestAddress(server.Url("/quendel/update.ini"));
    WriteAll(dir.path().toStdString() + "/Update.ini", "[Update]\r\n");

    TForm1 form1;
    TForm3 form3(&form1);
    TForm5 form5(&form1);
    ProgramWindows windows;
    windows.Set(kSettingsDialog, &form3);
    windows.Set(kUpdateDialog, &form5);
    form1.SetWindows(windows);
    form3.SetUpdateMode(updateMode);
    if (edited) form1.SetTitle(1, "Neu");
    if (viaExit) {
        form1.ExitClick();
    } else {
        QCloseEvent closeBox;
        QApplication::sendEvent(&form1, &closeBox);
    }
    // The sequence runs after the close event.
    WaitForClosingSequence(services);

    Outcome outcome;
    outcome.exitCodes = services.process->exitCodes;
    for (const ShownMessage& m : services.messages->shown) outcome.messages.push_back(m.caption);
    outcome.manifestLeft =
        !Services().files->List(dir.path().toStdString(), "update.ini", true).empty();
    SetManifestAddress(savedAddress);
    return outcome;
}

TEST(MainWindowClosingTest, ExitBehavesLikeTheCloseBox) {
    const struct {
        int mode;
        Outcome expected;
    } cases[] = {
        {1, {{0}, {}, false}},
        {2, {{}, {"Info!"}, true}},  // offered, answered No: stays open
        {3, {{0}, {}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Close(c.mode, false), c.expected);
        EXPECT_EQ(Close(c.mode, true), c.expected);
    }
}

// Unapplied changes are asked about first ("Achtung!", answered No: they are
// dropped), then the update check at exit runs as without them.
TEST(MainWindowClosingTest, UnappliedChangesAreAskedAboutBeforeTheExitCheck) {
    EXPECT_EQ(Close(2, false, true), (Outcome{{}, {"Achtung!", "Info!"}, true}));
    EXPECT_EQ(Close(3, true, true), (Outcome{{0}, {"Achtung!"}, false}));
}

}  // namespace
