// The start-up sequence while a wineserver runs for the prefix: a Wine that
// cannot run the registry agent is shown as the error it is, in the
// standard error box, never as a prefix without accounts.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "app_test_support.h"
#include "registry_backend.h"
#include "registry_store.h"
#include "services.h"
#include "wine_live.h"
#include "wine_prefixes.h"
#include "wine_server_stub.h"

namespace fs = std::filesystem;

namespace {

// A prefix with the fixture hives whose (pretended) server runs, and a
// "wine" first on PATH that refuses the prefix as Wine does.
class ServedPrefixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string root = folder.path().toStdString();
        prefix = root + "/prefix";
        fs::create_directories(prefix);
        fs::create_directories(root + "/bin");
        WriteAll(prefix + "/user.reg", ReadAll(FixturePath("user.reg")));
        WriteAll(prefix + "/system.reg", ReadAll(FixturePath("system.reg")));
        WriteAll(prefix + "/wineserver", "wine-test-server\n");
        serverDir = root + "/tmp/wine-test-server/" + WineServerFolderName(prefix);
        fs::create_directories(serverDir);
        WriteAll(root + "/bin/wine",
                 "#!/bin/sh\necho \"wine: '$WINEPREFIX' is not owned by you\" >&2\nexit 1\n");
        fs::permissions(root + "/bin/wine", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
        ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("TMPDIR");
        ::unsetenv("WINEPREFIX");
    }

    QTemporaryDir folder;
    std::string prefix, serverDir, oldPath;
};

TEST_F(ServedPrefixTest, FormShow_WineThatCannotRunTheAgent_ShowsTheCause) {
    LockHolder server(serverDir + "/lock");
    ASSERT_TRUE(server.locked());
    MainWindowFixture fixture;
    InstallRegistryBackend(MakeWinePrefixRegistry(prefix));
    fixture.Show();

    const auto& shown = fixture.services.messages->shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "ICQQuendel");
    EXPECT_EQ(shown[0].text, "Das Registry-Programm kann unter Wine (wine) f\xFCr " + prefix +
                                 " nicht laufen: es hat sich ohne Antwort beendet (Exit-Code 1):\n"
                                 "wine: '" +
                                 prefix + "' is not owned by you");
    EXPECT_NE(fixture.form1->SelectorText(), "Keine ICQ Nr. gefunden!")
        << "a broken Wine is no prefix without accounts";
}

TEST_F(ServedPrefixTest, FormShow_WithoutServer_ReadsTheFilesAndRunsNoWine) {
    MainWindowFixture fixture;
    InstallRegistryBackend(MakeWinePrefixRegistry(prefix));
    fixture.Show();

    EXPECT_TRUE(fixture.services.messages->shown.empty());
    EXPECT_EQ(fixture.form1->SelectorText(), "Home (123456)");
}

// The line under the tables names the prefix in use and says when its
// running Wine is asked; a path too long for it loses its middle, never the
// end that tells prefixes apart, and stays whole in its tooltip.
TEST_F(ServedPrefixTest, PrefixLine_NamesThePrefixAndTheRunningWine) {
    {
        MainWindowFixture fixture;
        UseWinePrefix(prefix);
        fixture.Show();
        const auto* line = fixture.form1->findChild<QLabel*>("PrefixLine");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), "Wine-Umgebung: " + QString::fromStdString(prefix));
        EXPECT_EQ(line->toolTip(), QString::fromStdString(prefix));
        EXPECT_TRUE(line->isVisible());
    }
    {
        LockHolder server(serverDir + "/lock");
        ASSERT_TRUE(server.locked());
        MainWindowFixture fixture;
        UseWinePrefix(prefix);
        fixture.Show();
        const auto* line = fixture.form1->findChild<QLabel*>("PrefixLine");
        EXPECT_TRUE(
            line->text().endsWith(QString::fromUtf8(", \xC3\xBC"
                                                    "ber das laufende Wine")))
            << line->text().toStdString();
        EXPECT_EQ(line->accessibleName(), "Wine-Umgebung: " + QString::fromStdString(prefix) +
                                              QString::fromUtf8(", \xC3\xBC"
                                                                "ber das laufende Wine"));
    }
    {
        const std::string longPrefix = folder.path().toStdString() +
                                       "/sehr/lange/ordner/namen/bis/zu/den/bottles/Mein B\xC3\xBC"
                                       "ro-ICQ";
        fs::create_directories(longPrefix);
        WriteAll(longPrefix + "/user.reg", ReadAll(FixturePath("user.reg")));
        WriteAll(longPrefix + "/system.reg", ReadAll(FixturePath("system.reg")));
        ::setenv("WINEPREFIX", longPrefix.c_str(), 1);
        MainWindowFixture fixture;
        UseWinePrefix(longPrefix);
        fixture.Show();
        const auto* line = fixture.form1->findChild<QLabel*>("PrefixLine");
        const QString path = QString::fromUtf8(longPrefix);
        EXPECT_TRUE(line->text().contains(QChar(0x2026))) << line->text().toStdString();
        EXPECT_TRUE(line->text().endsWith(QString::fromUtf8("Mein B\xC3\xBCro-ICQ")));
        EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());
        EXPECT_EQ(line->toolTip(), path);
        // The window keeps its size.
        EXPECT_EQ(fixture.form1->size(), fixture.form1->minimumSize());
    }
}

}  // namespace
