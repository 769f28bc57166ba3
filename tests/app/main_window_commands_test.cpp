// The update check of the start-up sequence, the backup after an apply and
// the menu commands that show other windows.

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "test_http_server.h"
#include "update_check.h"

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
