// The start-up sequence on copies of registry files written by Wine itself.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <functional>

#include "app_test_support.h"
#include "registry_backend.h"
#include "registry_store.h"
#include "services.h"
#include "wine_live.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct WinePrefix {
    // Copies the fixtures into a fresh prefix; `system` may rewrite
    // system.reg on the way.
    explicit WinePrefix(const std::function<std::string(std::string)>& system = {}) {
        const std::string dir = folder.path().toStdString();
        WriteAll(dir + "/user.reg", ReadAll(FixturePath("user.reg")));
        std::string machine = ReadAll(FixturePath("system.reg"));
        WriteAll(dir + "/system.reg", system ? system(machine) : machine);
        qputenv("WINEPREFIX", folder.path().toLocal8Bit());
    }
    ~WinePrefix() { qunsetenv("WINEPREFIX"); }
    std::string Dir() const { return folder.path().toStdString(); }
    QTemporaryDir folder;
};

TEST(WinePrefixStartTest, FormShow_ReadsLastOwnerFromWinesFiles) {
    WinePrefix prefix;
    MainWindowFixture fixture;
    InstallRegistryBackend(MakeWinePrefixRegistry(prefix.Dir()));
    fixture.Show();
    TForm1& form1 = *fixture.form1;
    auto* nn = form1.findChild<QComboBox*>("NN");

    EXPECT_TRUE(fixture.services.messages->shown.empty());
    EXPECT_EQ(form1.SelectorText(), "Home (123456)");
    ASSERT_EQ(nn->count(), 2);
    EXPECT_EQ(nn->itemText(1), " (222)");
    EXPECT_EQ(nn->currentIndex(), -1);
    // ICQ's binary title: NUL as CR LF, UTF-8 ü as one letter.
    EXPECT_EQ(form1.Title(1), "Home\r\nA\xFCz");
    EXPECT_EQ(form1.Message(1).substr(0, 27),
              "Bin gleich zur\xFC"
              "ck: \xE4\xF6\xFC\xDF \xC4\xD6\xDC");
    EXPECT_EQ(form1.Title(2), "");  // an expandable string is no title
    EXPECT_TRUE(form1.Enabled(1));
    EXPECT_FALSE(form1.Enabled(2));
    EXPECT_EQ(form1.EntryStates()[4], 2);  // "On" stored as a string
    EXPECT_FALSE(form1.Enabled(4));
    EXPECT_FALSE(form1.findChild<QFrame*>("Panel1")->isVisible());
}

TEST(WinePrefixStartTest, FormShow_OldIcqInWinesFiles_HidesEntries30To32) {
    WinePrefix prefix([](std::string text) {
        return Replace(text, "\"ICQLite Version\"=\"2050\"", "\"ICQLite Version\"=\"2049\"");
    });
    MainWindowFixture fixture;
    InstallRegistryBackend(MakeWinePrefixRegistry(prefix.Dir()));
    fixture.Show();

    EXPECT_TRUE(fixture.services.messages->shown.empty());
    EXPECT_TRUE(fixture.form1->findChild<QFrame*>("Panel1")->isVisible());
    EXPECT_FALSE(fixture.form1->findChild<QCheckBox*>("CheckBox31")->isVisible());
    EXPECT_FALSE(fixture.form1->EditButtons()[31]->isVisible());
}

TEST(WinePrefixStartTest, Change_WritesWinesFileAndTakesBackup) {
    WinePrefix prefix;
    MainWindowFixture fixture;
    InstallRegistryBackend(MakeWinePrefixRegistry(prefix.Dir()));
    fixture.Show();
    TForm1& form1 = *fixture.form1;
    form1.SetMessage(5,
                     "Gr\xFC\xDF"
                     "e\r\nZeile 2");
    form1.SetEnabled(5, true);
    form1.findChild<QPushButton*>("Button1")->click();
    EXPECT_TRUE(fixture.services.messages->shown.empty());

    // A fresh look at the files, as the next start would have.
    const std::string hive = ReadAll(prefix.folder.path().toStdString() + "/user.reg");
    // The umlauts go in as ICQ keeps them: their UTF-8 bytes as ANSI text
    // (C3 BC C3 9F, the last one U+0178 in UTF-16).
    EXPECT_NE(hive.find("\"Description\"=\"Gr\\xc3\\xbc\\xc3\\x0178e\\r\\nZeile 2\""),
              std::string::npos);
    RegistryStore store(MakeWinePrefixRegistry(prefix.Dir()));
    ASSERT_TRUE(store.OpenKeyReadOnly(
        "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1"));
    EXPECT_EQ(store.GetDataInfo("Name").type, RegDataType::String);  // ICQ's binary title rewritten
    EXPECT_EQ(store.ReadString("Name"), "Home\r\nA\xC3\xBCz");
    ASSERT_TRUE(store.OpenKeyReadOnly(
        "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\5"));
    EXPECT_EQ(store.ReadInteger("On"), 1);
    EXPECT_EQ(store.ReadInteger("LineNumber"), 5);
    EXPECT_TRUE(QFile::exists(fixture.programDir.path() + "/Backup/1.icq"));
}

// A user.reg Wine refuses, or a folder in its place, is shown at start-up
// in the error box with the file's name and the cause (never as "no
// accounts"), once the window is on the screen (the box alone would look
// like a program that never started), and an apply to a stored account
// reports the same cause and changes nothing.
TEST(WinePrefixStartTest, BrokenUserHive_ShowsTheCauseAndWritesNothing) {
    struct Case {
        const char* what;
        std::string user;  // "/" for a folder
        std::string cause;
    };
    const std::string good = ReadAll(FixturePath("user.reg"));
    const std::vector<Case> cases = {
        {"bad header", "WINE REGISTRY Version 3\n" + good.substr(good.find('\n') + 1),
         " ist keine g\xFCltige Wine-Registry-Datei"},
        {"other architecture", Replace(good, "#arch=win64", "#arch=win32"), "(win64)"},
        {"folder", "/", " kann nicht gelesen werden"},
    };
    // With an account stored for the start and without one.
    for (const Case& c : cases)
        for (const char* stored : {"#01=1", "#01=0"}) {
            WinePrefix prefix;
            const std::string user = prefix.folder.path().toStdString() + "/user.reg";
            QFile::remove(QString::fromStdString(user));
            if (c.user == "/") {
                QDir().mkdir(QString::fromStdString(user));
            } else {
                WriteAll(user, c.user);
            }
            MainWindowFixture fixture;
            WriteAll(fixture.programDir.path().toStdString() + "/Einst.ini",
                     std::string("[ICQStatFile]\r\n") + stored +
                         "\r\n[Einstellungen]\r\n#01=123456\r\n#02=0\r\n");
            InstallRegistryBackend(MakeWinePrefixRegistry(prefix.Dir()));
            bool windowOnScreen = false;
            fixture.services.messages->onShow = [&] {
                windowOnScreen =
                    fixture.form1->windowHandle() && fixture.form1->windowHandle()->isExposed();
            };
            fixture.Show();
            fixture.services.messages->onShow = nullptr;
            auto& shown = fixture.services.messages->shown;
            ASSERT_EQ(shown.size(), 1u) << c.what << " " << stored;
            EXPECT_TRUE(windowOnScreen) << c.what << " " << stored;
            EXPECT_NE(shown[0].text.find("\"" + user + "\""), std::string::npos) << shown[0].text;
            EXPECT_NE(shown[0].text.find(c.cause), std::string::npos) << shown[0].text;
            EXPECT_EQ(shown[0].icon, MsgIcon::Error);
            EXPECT_NE(fixture.form1->SelectorText(), "Keine ICQ Nr. gefunden!");

            shown.clear();
            fixture.form1->findChild<QPushButton*>("Button1")->click();
            ASSERT_EQ(shown.size(), 1u) << c.what << " " << stored;
            EXPECT_NE(shown[0].text.find("\"" + user + "\""), std::string::npos) << shown[0].text;
            EXPECT_NE(shown[0].text.find(c.cause), std::string::npos) << shown[0].text;
            if (c.user == "/") {
                EXPECT_TRUE(QFileInfo(QString::fromStdString(user)).isDir());
            } else {
                EXPECT_EQ(ReadAll(user), c.user) << c.what;
            }
            EXPECT_EQ(ReadAll(prefix.folder.path().toStdString() + "/system.reg"),
                      ReadAll(FixturePath("system.reg")));
        }
}

}  // namespace
