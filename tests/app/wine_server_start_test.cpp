// The start-up sequence while a wineserver runs for the prefix: a Wine that
// cannot run the registry agent is shown as the error it is, in the
// standard error box, never as a prefix without accounts.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include "app_test_support.h"
#include "registry_backend.h"
#include "registry_store.h"
#include "services.h"
#include "wine_live.h"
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
    InstallRegistryBackend(MakeDefaultRegistryBackend());
    fixture.Show();

    const auto& shown = fixture.services.messages->shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "ICQQuendel");
    EXPECT_EQ(shown[0].text, "Das Registry-Programm kann unter Wine (wine) f\xFCr " + prefix +
                                 " nicht laufen: es hat sich ohne Antwort beendet (Exit-Code 1):\n"
                                 "wine: '" +
                                 prefix + "' is not owned by you");
    EXPECT_NE(fixture.form1->findChild<QComboBox*>("NN")->currentText(), "Keine ICQ Nr. gefunden!")
        << "a broken Wine is no prefix without accounts";
}

TEST_F(ServedPrefixTest, FormShow_WithoutServer_ReadsTheFilesAndRunsNoWine) {
    MainWindowFixture fixture;
    InstallRegistryBackend(MakeDefaultRegistryBackend());
    fixture.Show();

    EXPECT_TRUE(fixture.services.messages->shown.empty());
    EXPECT_EQ(fixture.form1->findChild<QComboBox*>("NN")->currentText(), "Home (123456)");
}

}  // namespace
