// The update check of the start-up sequence, the backup after an apply and
// the menu commands that show other windows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app_test_support.h"
#include "download.h"
#include "test_http_server.h"
#include "update_check.h"
#include "wait_until.h"

namespace {

class StartUpdateCheckTest : public ::testing::Test, public MainWindowFixture {
  protected:
    void SetUp() override {
        savedAddress_ = ManifestAddress();
        SetManifestAddress(server.Url("/quendel/update.ini"));
        // Update mode 1: check at start.
        WriteAll(ProgramFile("Einst.ini"), "[Einstellungen]\r\n#03=1\r\n");
        AddTwoAccounts(*registry);
    }
    void TearDown() override { SetManifestAddress(savedAddress_); }
    std::string ProgramFile(const char* name) {
        return programDir.path().toStdString() + "/" + name;
    }

    TestHttpServer server;

  private:
    std::string savedAddress_;
};

TEST_F(StartUpdateCheckTest, UpdateOnOffer_AsksBeforeTheVersionCheck) {
    server.Serve("/quendel/update.ini", "[Update]\r\n#01=1.3\r\n");
    SetIcqVersion(*registry, "neu");  // the version check then reports an error
    services.messages->answers = {MsgResult::No};
    Show();

    ASSERT_EQ(services.messages->shown.size(), 2u);
    const ShownMessage& question = services.messages->shown[0];
    EXPECT_EQ(question.caption, "Aktualisieren?");
    EXPECT_EQ(question.text, "Updates vorhanden!\r\nWollen sie jetzt auf 1.3 aktualisieren?");
    EXPECT_EQ(question.buttons, MsgButtons::YesNo);
    EXPECT_EQ(question.icon, MsgIcon::Information);
    EXPECT_FALSE(question.hadOwner);
    EXPECT_EQ(services.messages->shown[1].icon, MsgIcon::Error);
    EXPECT_TRUE(services.process->exitCodes.empty());
}

TEST_F(StartUpdateCheckTest, NoUpdate_DeletesTheManifestQuietly) {
    server.Serve("/quendel/update.ini", "[Update]\r\n#01=1.2\r\n");
    SetIcqVersion(*registry, "2050");
    Show();

    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ProgramFile("update.ini"))));
    EXPECT_EQ(form1->Title(2), "Mittag");
}

// A slow or stalled server at start: the window is on the screen and
// painted before the check begins, the check shows its progress in the
// update dialog, and "Abbrechen" there stops it.
TEST_F(StartUpdateCheckTest, CheckBeginsOnceTheWindowIsPaintedAndCanBeCancelled) {
    TestRoute stall;
    stall.body = "[Update]\r\n#01=1.3\r\n;" + std::string(3000, 'x');
    stall.mode = TestRoute::Mode::Stall;
    server.Set("/quendel/update.ini", stall);
    SetIcqVersion(*registry, "2050");

    struct PaintWatch : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) painted = true;
            return false;
        }
    } watch;
    form1->installEventFilter(&watch);
    bool painted = false, dialogShown = false, cancelEnabled = false;
    QElapsedTimer clock;
    const DuringDownload cancel(DownloadRunning, [&] {
        painted = watch.painted;
        dialogShown = form5->isVisible();
        auto* button = form5->findChild<QPushButton*>("Button1");
        cancelEnabled = button->isEnabled();
        clock.start();
        button->click();
    });

    form1->show();
    // show() returns before the check has asked the server.
    EXPECT_EQ(server.RequestCount("/quendel/update.ini"), 0);
    EXPECT_TRUE(form1->StartUpPending());
    ASSERT_TRUE(WaitUntil([&] { return !form1->StartUpPending(); }, 60000));
    EXPECT_TRUE(cancel.Done());
    EXPECT_TRUE(painted);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(cancelEnabled);
    // The stall would hold the check for 30 s.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_FALSE(form5->isVisible());
    // The user cancelled: no failure box, and the dialog says so.
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(form5->findChild<QLabel*>("Label1")->text(),
              QStringLiteral("Die Updatepr\u00FCfung wurde abgebrochen."));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ProgramFile("update.ini"))));
}

class CloseUpdateCheckTest : public StartUpdateCheckTest {
  protected:
    void SetUp() override {
        StartUpdateCheckTest::SetUp();
        // Update mode 2: check at exit.
        WriteAll(ProgramFile("Einst.ini"), "[Einstellungen]\r\n#03=2\r\n");
        SetIcqVersion(*registry, "2050");
        QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &counter_,
                         [this] { ++lastWindowClosed; });
    }
    // A close request as the window system sends it (the close box).
    void CloseBox() {
        QCloseEvent event;
        QApplication::sendEvent(form1->windowHandle(), &event);
    }
    void WaitForTheSequence() {
        WaitUntil(
            [this] {
                return !services.messages->shown.empty() || !services.process->exitCodes.empty();
            },
            10000);
        QTest::qWait(20);
    }

    int lastWindowClosed = 0;

  private:
    QObject counter_;
};

// A second close while the exit check fetches waits for it: the question
// comes once, and the program ends only through the closing sequence.
TEST_F(CloseUpdateCheckTest, SecondCloseDuringTheExitCheckWaitsForIt) {
    TestRoute slow;
    slow.body = "[Update]\r\n#01=1.3\r\n;" + std::string(6000, 'x') + "\r\n";
    slow.mode = TestRoute::Mode::Slow;
    server.Set("/quendel/update.ini", slow);
    Show();
    services.messages->answers = {MsgResult::No};

    const DuringDownload second(DownloadRunning, [&] { CloseBox(); });
    CloseBox();
    WaitForTheSequence();

    EXPECT_TRUE(second.Done());
    EXPECT_EQ(lastWindowClosed, 0);
    EXPECT_TRUE(form1->isVisible());
    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].caption, "Info!");
    EXPECT_TRUE(services.process->exitCodes.empty());
    EXPECT_EQ(server.RequestCount("/quendel/update.ini"), 1);
}

// A close while the update dialog downloads cancels the download and then
// closes as usual (here: the exit check, which finds no update, ends).
TEST_F(CloseUpdateCheckTest, CloseDuringADownloadCancelsItAndCloses) {
    TestRoute stall;
    stall.body = "[Update]\r\n#01=1.3\r\n;" + std::string(3000, 'x');
    stall.mode = TestRoute::Mode::Stall;
    server.Set("/quendel/update.ini", stall);
    Show();
    QElapsedTimer clock;
    const DuringDownload close(DownloadRunning, [&] {
        server.Serve("/quendel/update.ini", "[Update]\r\n#01=1.2\r\n");
        clock.start();
        CloseBox();
    });
    form5->show();
    ASSERT_TRUE(WaitUntil([&] { return !services.process->exitCodes.empty(); }, 60000));
    EXPECT_TRUE(close.Done());
    // The stall would hold the download for 30 s.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(services.process->exitCodes, std::vector<int>{0});
    EXPECT_EQ(lastWindowClosed, 0);  // ended by the sequence, not by Qt
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(ProgramFile("update.ini"))));
}

class MainWindowCommandTest : public ::testing::Test, public MainWindowFixture {
  protected:
    void SetUp() override {
        AddTwoAccounts(*registry);
        SetIcqVersion(*registry, "2050");
        Show();
    }
};

TEST_F(MainWindowCommandTest, Change_Complete_TakesTheBackup) {
    form1->SetTitle(5, "gesichert");
    form1->findChild<QPushButton*>("Button1")->click();

    EXPECT_TRUE(services.messages->shown.empty());
    const std::string backup = programDir.path().toStdString() + "/Backup/1.icq";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(backup)));
    EXPECT_NE(ReadAll(backup).find("gesichert"), std::string::npos);
}

TEST_F(MainWindowCommandTest, Menu_ShowsWindowsWithoutBlocking) {
    struct Case {
        const char* action;
        QWidget* window;
    };
    for (const Case& c : {Case{"Einstellungen1", form3}, Case{"Restorelastsaved1", form7}}) {
        SCOPED_TRACE(c.action);
        auto* action = form1->findChild<QAction*>(c.action);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_FALSE(c.window->isModal());
        action->trigger();  // already visible: only raised
        EXPECT_TRUE(c.window->isVisible());
    }
    EXPECT_TRUE(services.messages->shown.empty());
}

}  // namespace
