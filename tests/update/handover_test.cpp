// The hand-over: only a signed manifest with matching digests replaces the
// program's files and starts the updater.

#include <sys/stat.h>

#include <QLabel>
#include <QPushButton>
#include <functional>
#include <optional>

#include "error.h"
#include "faulty_file_system.h"
#include "manifest_signature.h"
#include "update_fixture.h"

namespace {

// The server serves these three texts, and GoodManifest hashes the same constants, so a digest
// fails to match only where a test changes one side. Each differs from the "old ..." content that
// SetUp writes, which lets a read of the target file tell whether it was replaced.
const std::string kProgram = "new program file";
const std::string kUpdater = "#!/bin/sh\nexit 0\n";
const std::string kLanguage = "[Info]\r\n#01=Quendel\r\n";

// Each test publishes a manifest, calls proof() to fetch it and make the offer, then clicks to
// start the hand-over. What happened is read back from the files on disk and from the recorded
// messages, program starts and exit codes.
class HandOverTest : public UpdateFixture {
  protected:
    // Besides the framework, the table test calls this once per case. It therefore rewrites the
    // old files and serves the good downloads again, which undoes a route that the previous case
    // changed or removed.
    void SetUp() override {
        UpdateFixture::SetUp();
        WriteAll(Path("ICQ-Quendel.tmp"), "old program");
        WriteAll(Path("updater.exe"), "old updater");
        WriteAll(Path("LNG/engl.lng"), "old language");
        server.Serve("/files/program", kProgram);
        server.Serve("/files/updater", kUpdater);
        server.Serve("/files/engl.lng", kLanguage);
    }

    // Addresses and digests belong together in pairs: "#03" with "#07" for the program, "#04" with
    // "#08" for the updater, "#06" with "#09" for the language file. "#02" is left out because it
    // is added only to the local copy. The map is returned by value, so a test can spoil one
    // entry.
    std::map<std::string, std::string> GoodManifest() const {
        return {{"#01", "1.3"},
                {"#03", server.Url("/files/program")},
                {"#04", server.Url("/files/updater")},
                {"#05", "350KB"},
                {"#06", server.Url("/files/engl.lng")},
                {"#07", Sha256Hex(kProgram)},
                {"#08", Sha256Hex(kUpdater)},
                {"#09", Sha256Hex(kLanguage)}};
    }

    // The parameter is the expected state of the exit check. It stays allowed after a file error,
    // but is off after a refused verification or in a packaged copy. The manifest must already be
    // on disk, since the entry count includes it.
    void ExpectNothingReplacedOrStarted(bool exitCheckAllowed = true) {
        EXPECT_EQ(ReadAll(Path("ICQ-Quendel.tmp")), "old program");
        EXPECT_EQ(ReadAll(Path("updater.exe")), "old updater");
        EXPECT_EQ(ReadAll(Path("LNG/engl.lng")), "old language");
        EXPECT_TRUE(services.shell->programs.empty());
        EXPECT_TRUE(services.process->exitCodes.empty());
        EXPECT_EQ(form5->ExitCheckAllowed(), exitCheckAllowed);
        // No temporary file stays behind.
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString())) {
            (void)e;
            ++entries;
        }
        // The iterator does not descend, so LNG counts as one entry and its content needs the
        // second loop. A leftover temporary file would make this 5, a missing update.ini 3.
        EXPECT_EQ(entries, 4u);  // the three files' folder entries and update.ini
        size_t languageEntries = 0;
        for (const auto& e : std::filesystem::directory_iterator(Path("LNG"))) {
            (void)e;
            ++languageEntries;
        }
        EXPECT_EQ(languageEntries, 1u);
    }
};

TEST_F(HandOverTest, SignedManifestWithMatchingDigestsInstallsAndEnds) {
    Publish(ManifestText(GoodManifest()));
    ASSERT_TRUE(form5->proof());
    form5->UDBtnClick();

    EXPECT_EQ(ReadAll(Path("ICQ-Quendel.tmp")), kProgram);
    EXPECT_EQ(ReadAll(Path("updater.exe")), kUpdater);
    EXPECT_EQ(ReadAll(Path("LNG/engl.lng")), kLanguage);
    struct stat info {};
    // HTTP delivers only bytes, no file mode, so the owner's execute bit has to be provided
    // locally before the updater can be started.
    ASSERT_EQ(::stat(Path("updater.exe").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(services.shell->programs, std::vector<std::string>{Path("updater.exe")});
    EXPECT_FALSE(form5->ExitCheckAllowed());
    EXPECT_EQ(services.process->exitCodes, std::vector<int>{0});
    EXPECT_TRUE(services.messages->shown.empty());
    // The manifest stays for the updater, with "#02" in it.
    EXPECT_NE(ReadAll(Path("update.ini")).find("#02="), std::string::npos);
    // The label keeps the last progress text: the counter after the final read, with "#05" as the
    // size.
    EXPECT_EQ(FromQString(form5->findChild<QLabel*>("Label2")->text()),
              std::to_string(DownloadCounter()) + "KB | 350KB");
}

// Each case spoils one link between key, signature, manifest and files. An empty function leaves
// that link as SetUp and Publish made it.
TEST_F(HandOverTest, AnythingUnverifiedInstallsNothing) {
    const TestKeys otherKeys;
    const struct {
        const char* name;
        // Applied before publishing, so the altered text is what gets published. The digest cases
        // thus test the digests and not a signature that belongs to other text.
        std::function<void(std::map<std::string, std::string>&)> changeManifest;
        // What the server publishes as the signature of the manifest text.
        std::function<std::optional<std::string>(const std::string&)> signature;
        // Runs after publishing, so the manifest still holds the digest of the original bytes.
        std::function<void()> changeServer;
        bool keyBuiltIn;
    } cases[] = {
        {"no signature", {}, [](const std::string&) { return std::nullopt; }, {}, true},
        {"signature of another key",
         {},
         [&](const std::string& m) { return std::optional(otherKeys.Sign(m)); },
         {},
         true},
        {"signature of other bytes",
         {},
         [&](const std::string& m) { return std::optional(keys.Sign(m + " ")); },
         {},
         true},
        {"garbage signature",
         {},
         [](const std::string&) { return std::optional<std::string>("xyz"); },
         {},
         true},
        {"no key built in", {}, {}, {}, false},
        {"missing digest", [](auto& m) { m.erase("#08"); }, {}, {}, true},
        {"wrong digest", [](auto& m) { m["#09"] = Sha256Hex("something else"); }, {}, {}, true},
        {"tampered file", {}, {}, [&] { server.Serve("/files/program", kProgram + "!"); }, true},
        {"file missing on the server", {}, {}, [&] { server.Remove("/files/engl.lng"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so it and TearDown must both bear being
        // repeated. An ASSERT that fails leaves the whole test, and the remaining cases do not
        // run.
        SetUp();
        auto manifest = GoodManifest();
        if (c.changeManifest) c.changeManifest(manifest);
        const std::string text = ManifestText(manifest);
        Publish(text);
        if (c.signature) {
            const auto sig = c.signature(text);
            if (sig)
                server.Serve(std::string(kManifest) + ".sig", *sig);
            else
                server.Remove(std::string(kManifest) + ".sig");
        }
        if (c.changeServer) c.changeServer();
        if (!c.keyBuiltIn) SetUpdatePublicKey("");

        ASSERT_TRUE(form5->proof());  // the offer itself stands
        // Some cases spoil only one file, such as the language file's digest, while the other two
        // are good. Those two must stay old as well: the installation is all or nothing.
        form5->UDBtnClick();

        // Closing does not offer an update it cannot install.
        ExpectNothingReplacedOrStarted(/*exitCheckAllowed=*/false);
        ASSERT_EQ(services.messages->shown.size(), 1u);
        EXPECT_EQ(services.messages->shown[0].text,
                  "Das Update konnte nicht gepr\xFC"
                  "ft werden und wurde nicht installiert.");
        EXPECT_FALSE(services.messages->shown[0].hadOwner);
        TearDown();
        // The recorded messages are emptied here so that the next case can again expect exactly
        // one.
        services.messages->shown.clear();
    }
}

TEST_F(HandOverTest, ManifestSwappedOnDiskDuringTheSignatureDownload_ChangesNothing) {
    const std::string evil = "evil program";
    server.Serve("/evil/program", evil);
    // The forged manifest is consistent in itself, its "#07" matching the evil bytes. Digest
    // checks alone would accept it; only the signature tells the two apart.
    auto forged = GoodManifest();
    forged["#01"] = "6.6";
    forged["#03"] = server.Url("/evil/program");
    forged["#05"] = "1KB";
    forged["#07"] = Sha256Hex(evil);
    const std::string text = ManifestText(GoodManifest());
    Publish(text);
    TestRoute signature;
    signature.body = keys.Sign(text);
    const std::string manifestPath = Path("update.ini");
    // The swap happens when the signature is requested, after the manifest was saved and before it
    // can be verified. Reading the values from disk again after the check would yield version 6.6.
    signature.beforeAnswer = [&] { WriteAll(manifestPath, ManifestText(forged)); };
    server.Set(std::string(kManifest) + ".sig", signature);

    ASSERT_TRUE(form5->proof());
    EXPECT_EQ(form5->AvailableVersion(), "1.3");
    // The file left for the updater is the verified manifest with "#02".
    const std::string left = ReadAll(manifestPath);
    // Only the beginning is compared, because the "#02" entry follows the signed text.
    EXPECT_EQ(left.substr(0, text.size()), text);
    EXPECT_EQ(left.find("6.6"), std::string::npos);
    form5->UDBtnClick();

    EXPECT_EQ(server.RequestCount("/evil/program"), 0);
    EXPECT_EQ(ReadAll(Path("ICQ-Quendel.tmp")), kProgram);
    // The forged manifest would have given "1KB".
    EXPECT_EQ(UpdateSizeText(), "350KB");
}

TEST_F(HandOverTest, ThirdFileCannotBeReplaced_PutsTheFirstTwoBack) {
    auto files = std::make_shared<FaultyFileSystem>();
    // An immutable language file: it can be neither replaced nor renamed.
    files->FailUnder(Path("LNG/engl.lng"), "Operation not permitted");
    Services().files = files;
    Publish(ManifestText(GoodManifest()));
    ASSERT_TRUE(form5->proof());
    // Going through the button turns the file error into a message; a direct call would let the
    // PlatformError reach the test.
    form5->findChild<QPushButton*>("UDBtn")->click();

    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].text, "Dateizugriff verweigert");
    ExpectNothingReplacedOrStarted();
}

TEST(FileDigestTest, PiecesGiveTheDigestOfTheWhole) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/data";
    // Zero, one, and the sizes around 65536 cover an empty file, a piece just short, exactly full
    // and just overrun, and several pieces with a remainder of 7.
    for (size_t size : {0ul, 1ul, 65535ul, 65536ul, 65537ul, 3 * 65536ul + 7}) {
        std::string data(size, '\0');
        // The term i * 7 alone repeats every 256 bytes, which would make all blocks of 65536 bytes
        // equal. The term i / 251 shifts each block by 261 or 262 against the one before, so
        // swapped or repeated pieces change the digest.
        for (size_t i = 0; i < size; ++i) data[i] = char(i * 7 + i / 251);
        WriteAll(path, data);
        std::string hex;
        ASSERT_TRUE(Sha256HexOfFile(path, hex)) << size;
        EXPECT_EQ(hex, Sha256Hex(data)) << size;
    }
    // On failure the output string must keep its earlier value.
    std::string hex = "unchanged";
    EXPECT_FALSE(Sha256HexOfFile(dir.path().toStdString() + "/missing", hex));
    EXPECT_EQ(hex, "unchanged");
}

TEST_F(HandOverTest, MissingLanguageFolderStopsWithTheFileError) {
    std::filesystem::remove_all(Path("LNG"));
    Publish(ManifestText(GoodManifest()));
    ASSERT_TRUE(form5->proof());
    form5->findChild<QPushButton*>("UDBtn")->click();

    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].text, "Ung\xFCltiger Dateiname");
    EXPECT_EQ(services.messages->shown[0].icon, MsgIcon::Error);
    // ExpectNothingReplacedOrStarted cannot be used here, since it reads and lists the LNG folder
    // that this test removed.
    EXPECT_EQ(ReadAll(Path("ICQ-Quendel.tmp")), "old program");
    EXPECT_EQ(ReadAll(Path("updater.exe")), "old updater");
    for (const auto& entry : std::filesystem::directory_iterator(Path(""))) {
        EXPECT_EQ(entry.path().filename().string().find("quendel-"), std::string::npos)
            << entry.path();
    }
    EXPECT_TRUE(services.shell->programs.empty());
    EXPECT_TRUE(services.process->exitCodes.empty());
    EXPECT_TRUE(form5->ExitCheckAllowed());
}

// An oversized manifest and an update file without end both fail with the
// file error, before they fill memory or the disk, and leave nothing behind.
TEST_F(HandOverTest, DownloadsPastTheirLimitFailWithTheFileError) {
    std::string big = ManifestText({{"#01", "1.3"}});
    // The filler line alone is three bytes longer than the limit, so the manifest is too large
    // whatever else it holds.
    big += ";" + std::string(kMaxManifestBytes, 'x') + "\r\n";
    Publish(big);
    try {
        form5->proof();
        ADD_FAILURE() << "oversized manifest accepted";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), kTooLargeText);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));

    TestRoute endless;
    endless.body = std::string(1 << 16, 'u');
    endless.mode = TestRoute::Mode::Endless;
    server.Set("/files/updater", endless);
    Publish(ManifestText(GoodManifest()));
    ASSERT_TRUE(form5->proof());
    Button("UDBtn")->click();
    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].text, kTooLargeText);
    EXPECT_EQ(services.messages->shown[0].icon, MsgIcon::Error);
    ExpectNothingReplacedOrStarted();
}

TEST_F(HandOverTest, SizeTextComesFromTheManifest) {
    auto manifest = GoodManifest();
    manifest.erase("#05");
    // Without this digest the hand-over is refused before any file is fetched, so no progress text
    // ever reaches the label.
    manifest.erase("#07");  // stops before any download
    Publish(ManifestText(manifest));
    EXPECT_EQ(UpdateSizeText(), "1KB");
    ASSERT_TRUE(form5->proof());
    form5->UDBtnClick();
    EXPECT_EQ(UpdateSizeText(), "???KB");
    EXPECT_EQ(FromQString(form5->findChild<QLabel*>("Label2")->text()), "");
}

TEST_F(HandOverTest, PackagedCopyOnlySaysWhereUpdatesComeFrom) {
    SetPackagedCopy(true);
    Publish(ManifestText(GoodManifest()));
    ASSERT_TRUE(form5->proof());
    // Counted after proof(), whose own requests are legitimate; the click must add none.
    const int requests = static_cast<int>(server.Requests().size());
    form5->UDBtnClick();
    // Reset before the checks, because a failing ASSERT would return early and leave the setting
    // on for later tests.
    SetPackagedCopy(false);

    // Closing no longer asks about an update the package manager brings.
    ExpectNothingReplacedOrStarted(/*exitCheckAllowed=*/false);
    EXPECT_EQ(static_cast<int>(server.Requests().size()), requests);
    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].text, Texts().Get("#m14"));
    EXPECT_NE(services.messages->shown[0].text.find("Paketverwaltung"), std::string::npos);
}

}  // namespace
