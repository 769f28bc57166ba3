// The update dialog: the checks, their outcomes on the dialog, its buttons.

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "closing.h"
#include "error.h"
#include "faulty_file_system.h"
#include "ini_file.h"
#include "update_fixture.h"
#include "wait_until.h"

namespace {

using UpdateDialogTest = UpdateFixture;

// `w` must be a label or a push button and not null: whatever is not a label is cast to a button
// unchecked. The result holds one byte per umlaut, which is why the expected texts write \xFC.
std::string Text(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) return FromQString(label->text());
    return FromQString(static_cast<const QPushButton*>(w)->text());
}

TEST_F(UpdateDialogTest, OfferIsAnExactTextComparisonWithTheOwnVersion) {
    // The program's own version is "1.2" here. A differing text is an offer even when it is older,
    // numerically equal or empty; the empty one leaves two spaces in the caption.
    const struct {
        const char* name;
        bool hasKey;
        std::string version;
        bool offered;
        std::string button;
    } cases[] = {
        {"same version", true, "1.2", false, ""},
        {"trailing zero", true, "1.20", true, "auf Version 1.20 aktuallisieren"},
        {"older", true, "1.1", true, "auf Version 1.1 aktuallisieren"},
        {"letter", true, "1.2b", true, "auf Version 1.2b aktuallisieren"},
        {"empty", true, "", true, "auf Version  aktuallisieren"},
        {"no #01", false, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without "#01" still publishes a signed manifest, with another key in it. The
        // available version then falls back to the program's own, so there is nothing to offer.
        Publish(c.hasKey ? ManifestText({{"#01", c.version}}) : ManifestText({{"#05", "9KB"}}));
        EXPECT_EQ(form5->proof(), c.offered);
        EXPECT_EQ(form5->AvailableVersion(), c.hasKey ? c.version : "1.2");

        // Called directly, the check has finished when the call returns, so no waiting is needed.
        // The same manifest thus goes through both the silent and the visible check.
        form5->Form5Show();
        // The literals are split after \xFC because the "f" that follows would be read as a
        // further hex digit of the escape.
        EXPECT_EQ(Text(Label("Label1")), c.offered
                                             ? "Updatepr\xFC"
                                               "fung abgeschlossen!"
                                             : "Updatepr\xFC"
                                               "fung abgeschlossen!\r\nKeine Updates vorhanden!");
        // isHidden looks at the button's own state; isVisible would also be false whenever the
        // dialog itself is not on screen.
        EXPECT_EQ(!Button("UDBtn")->isHidden(), c.offered);
        EXPECT_FALSE(Button("Button2")->isHidden());
        if (c.offered) {
            EXPECT_EQ(Text(Button("UDBtn")), c.button);
        }
    }
    EXPECT_TRUE(services.messages->shown.empty());
}

TEST_F(UpdateDialogTest, FetchWritesTheProgramPathIntoTheManifest) {
    PublishVersion("1.3");
    ASSERT_TRUE(form5->proof());
    TIniFile ini(Path("update.ini"));
    EXPECT_EQ(ini.ReadString("Update", "#02", ""), ProgramDir() + "/" + ProgramFileName());
    // The key from the server must survive the local rewrite that adds "#02".
    EXPECT_EQ(ini.ReadString("Update", "#01", ""), "1.3");
    ini.Free();
}

// The manifest is rewritten with "#02" after its download: a write that
// fails names the file (as the window shows text) and the system's reason.
TEST_F(UpdateDialogTest, ManifestThatCannotBeWritten_NamesFileAndReason) {
    // The folder is created under its UTF-8 name, while the error text below is expected with the
    // single byte \xFC: the path is converted for display.
    const std::string folder = Path(
        "Pr\xC3\xBC"
        "fung");
    std::filesystem::create_directory(folder);
    SetProgramDir(folder);
    PublishVersion("1.3");
    // DownloadFile writes through system calls and asks the file service only for the path, so the
    // download still succeeds and the failure hits the rewrite that follows it.
    auto files = std::make_shared<FaultyFileSystem>();
    files->FailAllWrites();
    Services().files = files;
    try {
        // The error has to leave `proof` as an exception; a plain false would reach the failure
        // below.
        form5->proof();
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "In " +
                                             Path("Pr\xFC"
                                                  "fung") +
                                             "/update.ini kann nicht geschrieben werden: Kein "
                                             "Speicherplatz mehr auf dem Datentr\xE4ger");
    }
}

TEST_F(UpdateDialogTest, FailedCheckAfterASuccessfulOne) {
    PublishVersion("1.3");
    form5->Form5Show();
    ASSERT_FALSE(Button("UDBtn")->isHidden());

    // The manifest now answers 404. DownloadFile keeps only answers from 200 to 299 and returns
    // false for this one, which the dialog reports as a failed connection.
    server.Remove(kManifest);
    form5->Form5Show();
    EXPECT_EQ(Text(Label("Label1")),
              "Fehler beim Herunterladen der Daten\r\nPr\xFC"
              "fen sie Ihre Internetverbindung!");
    EXPECT_TRUE(Button("UDBtn")->isHidden());
    EXPECT_TRUE(Button("Button2")->isHidden());
    // The version of the last successful check stays.
    EXPECT_EQ(form5->AvailableVersion(), "1.3");

    // The silent check reports the same failure in a message box. Exactly one box also proves that
    // the visible check before it showed none.
    EXPECT_FALSE(form5->proof());
    ASSERT_EQ(services.messages->shown.size(), 1u);
    const ShownMessage& box = services.messages->shown[0];
    EXPECT_EQ(box.caption, "Achtung!");
    EXPECT_EQ(box.text,
              "Fehler beim Herunterladen der Daten\r\nPr\xFC"
              "fen sie Ihre Internetverbindung!");
    EXPECT_EQ(box.icon, MsgIcon::Information);
    EXPECT_FALSE(box.hadOwner);

    // A failure must not stick: the next good check brings both buttons back, with the new version
    // in the caption.
    PublishVersion("1.4");
    form5->Form5Show();
    EXPECT_FALSE(Button("UDBtn")->isHidden());
    EXPECT_FALSE(Button("Button2")->isHidden());
    EXPECT_EQ(Text(Button("UDBtn")), "auf Version 1.4 aktuallisieren");
}

TEST_F(UpdateDialogTest, ChecksWhenItGoesFromHiddenToVisibleOnly) {
    PublishVersion("1.3");
    EXPECT_EQ(Text(Label("Label1")),
              "pr\xFC"
              "fe auf Updates...");
    // The check starts from the event loop after show() has returned, so its request and its
    // result have to be waited for.
    form5->show();
    EXPECT_TRUE(WaitUntil([&] { return server.RequestCount(kManifest) == 1; }));
    EXPECT_TRUE(WaitUntil([&] {
        return Text(Label("Label1")) ==
               "Updatepr\xFC"
               "fung abgeschlossen!";
    }));
    // Showing a visible dialog again must not check. An absent request cannot be waited for, so
    // the events run for 50 ms, time for a wrongly queued check to reach the server.
    form5->show();
    QTest::qWait(50);
    EXPECT_EQ(server.RequestCount(kManifest), 1);
    form5->hide();
    form5->show();
    EXPECT_TRUE(WaitUntil([&] { return server.RequestCount(kManifest) == 2; }));
}

// Before a check of the run has offered an update, the offer button (with
// its design caption) is not on the dialog, also while the check runs.
TEST_F(UpdateDialogTest, OfferButtonHiddenUntilThereIsAnOffer) {
    TestRoute slow;
    slow.body = ManifestText({{"#01", "1.3"}, {"#05", std::string(3000, 'x')}});
    slow.mode = TestRoute::Mode::Slow;
    server.Set(kManifest, slow);
    // Starts as false, so that a probe that did not run fails the test as well.
    bool hiddenDuringCheck = false;
    const DuringDownload look(DownloadRunning,
                              [&] { hiddenDuringCheck = Button("UDBtn")->isHidden(); });
    form5->show();
    // Checked before the event loop has run, when the check has not started yet.
    EXPECT_TRUE(Button("UDBtn")->isHidden());
    ASSERT_TRUE(WaitUntil([&] { return !Button("UDBtn")->isHidden(); }));
    EXPECT_TRUE(look.Done());
    EXPECT_TRUE(hiddenDuringCheck);
    EXPECT_EQ(Text(Button("UDBtn")), "auf Version 1.3 aktuallisieren");
}

TEST_F(UpdateDialogTest, ProgressLabelFollowsTheReads) {
    PublishVersion("1.3");
    // The counter adds up over all downloads of the process, so the expected number is read from
    // it instead of being fixed. A manifest of 19 bytes counts as one read if it arrives in one
    // piece, and so does its signature.
    ASSERT_TRUE(form5->proof());
    // The signature came after the manifest; its read is the last one shown.
    EXPECT_EQ(Text(Label("Label2")), std::to_string(DownloadCounter()) + "KB | 1KB");
    // Painting, held back between frames during the download, is on again.
    EXPECT_TRUE(Label("Label2")->updatesEnabled());
}

TEST_F(UpdateDialogTest, CancelHidesAndDeletesTheManifest) {
    PublishVersion("1.3");
    form5->show();
    // The manifest gets its name by a rename after a complete download, so once it exists there is
    // something for the cancel to delete.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(Path("update.ini")); }));
    form5->findChild<QPushButton*>("Button1")->click();
    EXPECT_TRUE(form5->isHidden());
    EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));
}

TEST_F(UpdateDialogTest, InfoShowsTheChangePage) {
    struct Host : UpdateDialogHost {
        void ShowWebPage(const std::string& address) override { pages.push_back(address); }
        std::vector<std::string> pages;
    } host;
    form5->SetHost(&host);
    // The address comes from the message texts, so each language can lead to its own page.
    Texts().Set("#url", "https://example.org/quendel/update_en.html");
    Button("Button2")->click();
    EXPECT_EQ(host.pages, std::vector<std::string>{"https://example.org/quendel/update_en.html"});
}

TEST_F(UpdateDialogTest, InfoOpensOnlyWebAddresses) {
    struct Host : UpdateDialogHost {
        void ShowWebPage(const std::string& address) override { pages.push_back(address); }
        std::vector<std::string> pages;
    } host;
    form5->SetHost(&host);
    // The scheme must be http or https in any letter case, followed by "//" and a host. An
    // accepted address reaches the host object unchanged, capitals included.
    const struct {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://example.org/quendel/update_en.html", true},
        {"http://127.0.0.1:8080/x?y=1", true},
        {"HTTPS://Example.org/", true},
        {"file:///etc/passwd", false},
        {"FILE:///home/user/.wine/user.reg", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"about:blank", false},
        {"ftp://example.org/update.html", false},
        {"qrc:/licence.html", false},
        {"http:/no-host", false},
        {"https://", false},
        {"example.org/update.html", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Both recorders collect across clicks, so they are emptied for each case.
        host.pages.clear();
        services.messages->shown.clear();
        Texts().Set("#url", c.address);
        Button("Button2")->click();
        // Each click either opens the page or shows one box, not both.
        if (c.opened) {
            EXPECT_EQ(host.pages, std::vector<std::string>{c.address});
            EXPECT_TRUE(services.messages->shown.empty());
        } else {
            EXPECT_TRUE(host.pages.empty());
            ASSERT_EQ(services.messages->shown.size(), 1u);
            EXPECT_EQ(services.messages->shown[0].caption, "Achtung!");
            EXPECT_EQ(services.messages->shown[0].text, "Fehler beim Herunterladen der Daten");
            EXPECT_FALSE(services.messages->shown[0].hadOwner);
        }
    }
}

// "Abbrechen" stops a check that waits on a stalled server: the check
// fails as a broken-off download does, and nothing is left behind.
TEST_F(UpdateDialogTest, CancelStopsARunningCheck) {
    TestRoute stall;
    stall.body = ManifestText({{"#01", "1.3"}, {"#05", std::string(3000, 'x')}});
    stall.mode = TestRoute::Mode::Stall;
    server.Set(kManifest, stall);
    bool enabled = false, hidden = false;
    QElapsedTimer clock;
    // The download serves events while it waits, so this click is handled in the middle of the
    // stalled transfer. The transfer's idle callback then sees the cancel and ends the fetch.
    const DuringDownload cancel(DownloadRunning, [&] {
        enabled = Button("Button1")->isEnabled();
        Button("Button1")->click();
        hidden = form5->isHidden();
        // Started after the click, so that only the time the cancel takes is measured.
        clock.start();
    });
    form5->show();
    // The wait is much longer than the limit checked below, so a slow cancel fails there with its
    // measured time.
    ASSERT_TRUE(WaitUntil([&] { return cancel.Done() && !DownloadRunning(); }, 60000));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(hidden);
    // The stall would hold the download for 30 s.
    EXPECT_LT(clock.elapsed(), 10000);
    // The user cancelled: no word of the internet connection.
    EXPECT_EQ(Text(Label("Label1")),
              "Die Updatepr\xFC"
              "fung wurde abgebrochen.");
    EXPECT_TRUE(Button("UDBtn")->isHidden());
    // The broken-off body existed only under a temporary name, which is removed when DownloadFile
    // leaves.
    EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));
    // Cancelling the check closes the dialog but must not end the program.
    EXPECT_TRUE(services.process->exitCodes.empty());
    EXPECT_TRUE(services.messages->shown.empty());
}

// The dialog says what ended a check, in the language in force: the user's
// own Abbrechen (also of the silent check, which then shows no failure box)
// or a manifest larger than any manifest may be.
TEST_F(UpdateDialogTest, SaysWhatEndedTheCheckInEachLanguage) {
    struct Language {
        const char* name;
        bool fromFile;
    };
    for (const Language& language : {Language{"deutsch", false}, Language{"english", true}}) {
        SCOPED_TRACE(language.name);
        Texts().Reset();
        if (language.fromFile) {
            TIniFile english(QUENDEL_SOURCE_DIR "/LNG/engl.lng");
            // Only the texts compared here are taken from the language file; the others stay as
            // Reset left them.
            for (const char* key : {"#38", "#u1", "#u2"}) {
                Texts().Set(key, english.ReadString("lng", key, ""));
            }
            english.Free();
        }
        const std::string cancelled = Texts().Get("#u1");
        const std::string tooLarge = Texts().Get("#38") + "\r\n" + Texts().Get("#u2");
        // The labels below are compared with Texts() itself, which would also match an empty or
        // untranslated entry. This fixed wording rules that out for "#u1".
        EXPECT_EQ(cancelled, language.fromFile ? "The update check was cancelled."
                                               : "Die Updatepr\xFC"
                                                 "fung wurde abgebrochen.");

        // The silent check, cancelled from the dialog it shows.
        TestRoute stall;
        stall.body = ManifestText({{"#01", "1.3"}, {"#05", std::string(3000, 'x')}});
        stall.mode = TestRoute::Mode::Stall;
        server.Set(kManifest, stall);
        services.messages->shown.clear();
        {
            // The block ends the canceller's life before the second check, which has to run into
            // its size limit undisturbed.
            const DuringDownload cancel(DownloadRunning, [&] { Button("Button1")->click(); });
            EXPECT_FALSE(form5->proof());
            EXPECT_TRUE(cancel.Done());
        }
        EXPECT_TRUE(services.messages->shown.empty());
        EXPECT_EQ(Text(Label("Label1")), cancelled);

        // A manifest past its limit: the dialog says so, not "checking".
        server.Serve(kManifest, std::string(kMaxManifestBytes + 1, 'x'));
        // A check starts only when the dialog goes from hidden to visible, so it is hidden first.
        form5->hide();
        form5->show();
        ASSERT_TRUE(WaitUntil([&] { return services.messages->shown.size() == 1; }));
        // The box shows the download's fixed error text in both rounds; only the label follows the
        // language.
        EXPECT_EQ(services.messages->shown[0].text, kTooLargeText);
        EXPECT_EQ(Text(Label("Label1")), tooLarge);
        EXPECT_TRUE(Button("UDBtn")->isHidden());
        form5->hide();
    }
    Texts().Reset();
}

// While a download runs, nothing may start another: the commands that
// would are refused or their buttons disabled.
TEST_F(UpdateDialogTest, CommandsDuringADownloadAreRefused) {
    TestRoute slow;
    slow.body = ManifestText({{"#01", "1.3"}, {"#05", std::string(3000, 'x')}});
    slow.mode = TestRoute::Mode::Slow;
    server.Set(kManifest, slow);
    form5->show();  // its check starts from the event loop

    bool sawDownload = false;
    // The starting values are the opposite of the expected ones, so a probe that did not run
    // cannot pass.
    bool buttonsEnabled = true, closeRefused = false, proofRefused = false;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The timer fires during the transfer because the download serves events. The flag is set
        // before the commands run, so that further ticks do not repeat them.
        if (!DownloadRunning() || sawDownload) return;
        sawDownload = true;
        buttonsEnabled = Button("UDBtn")->isEnabled();
        // True means the window stays open. FormCloseSequence returns at once while a download
        // runs, before it could check, delete the manifest or exit.
        closeRefused = FormCloseSequence(*form5, true);
        // A second check inside the first must fail without sending a request; the request count
        // at the end confirms it.
        proofRefused = !form5->proof();
    });
    probe.start();
    EXPECT_TRUE(WaitUntil([&] { return sawDownload; }));
    // The refused commands must not disturb the running check, which still has to end normally.
    EXPECT_TRUE(WaitUntil([&] {
        return Text(Label("Label1")) ==
               "Updatepr\xFC"
               "fung abgeschlossen!";
    }));
    probe.stop();

    EXPECT_FALSE(buttonsEnabled);
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(proofRefused);
    EXPECT_TRUE(services.process->exitCodes.empty());
    EXPECT_TRUE(form5->isVisible());
    // A close that went through would have deleted the manifest.
    EXPECT_TRUE(std::filesystem::exists(Path("update.ini")));
    EXPECT_TRUE(Button("UDBtn")->isEnabled());
    EXPECT_EQ(server.RequestCount(kManifest), 1);
}

}  // namespace
