// The main window's update offers: at start, and the closing sequence with each update mode.

#include "closing.h"

#include <functional>

#include "manifest_signature.h"
#include "update_fixture.h"

namespace {

class ClosingTest : public UpdateFixture {
  protected:
    // Expects exactly one exit, with code 0. Both spellings of the manifest are checked because
    // they are two different files on a case-sensitive file system.
    void ExpectEnded() {
        EXPECT_EQ(services.process->exitCodes, std::vector<int>{0});
        EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));
        EXPECT_FALSE(std::filesystem::exists(Path("Update.ini")));
    }

    // Version 1.3 with its three files, each with its digest.
    void PublishUpdateWithFiles() {
        // The digests below are taken from these same strings, so the update passes the digest
        // check.
        const std::string program = "p", updater = "u", language = "l";
        server.Serve("/p", program);
        server.Serve("/u", updater);
        server.Serve("/l", language);
        Publish(ManifestText({{"#01", "1.3"},
                              {"#03", server.Url("/p")},
                              {"#04", server.Url("/u")},
                              {"#06", server.Url("/l")},
                              {"#07", Sha256Hex(program)},
                              {"#08", Sha256Hex(updater)},
                              {"#09", Sha256Hex(language)}}));
    }
};

// Update mode 1 or 3 (RadioButton2 not ticked), or no update on offer:
// the manifest goes and the process ends at once, without a question.
TEST_F(ClosingTest, EndsAtOnceWithoutAnOffer) {
    // The first two rows have the same input: the closing sequence is told only whether to check
    // at exit, so "at start" and "never" look alike to it.
    const struct {
        const char* name;
        bool checkAtExit;
        const char* version;  // published; null: no manifest on the server
        size_t boxes;
    } cases[] = {
        {"check at start, update on the server", false, "1.3", 0},
        {"never check, update on the server", false, "1.3", 0},
        {"check at exit, same version", true, "1.2", 0},
        {"check at exit, no connection", true, nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own services, so boxes and exit codes start empty. They land in
        // `local`, not in the fixture's `services`.
        TestServices local;
        // A leftover manifest, which must vanish even in the cases that fetch none.
        WriteAll(Path("Update.ini"), "[Update]\r\n");
        // Takes away what the case before published, so the row with a null version finds no
        // manifest.
        server.Remove(kManifest);
        if (c.version) PublishVersion(c.version);
        // The server outlives the cases and goes on counting, so only the difference is compared.
        const int requestsBefore = server.RequestCount(kManifest);

        // False means the window may close. No answer is queued, so a question would fail the
        // test.
        EXPECT_FALSE(FormCloseSequence(form5.get(), c.checkAtExit));

        EXPECT_EQ(local.process->exitCodes, std::vector<int>{0});
        EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));
        EXPECT_FALSE(std::filesystem::exists(Path("Update.ini")));
        EXPECT_EQ(server.RequestCount(kManifest) - requestsBefore, c.checkAtExit ? 1 : 0);
        // ASSERT rather than EXPECT, because shown[0] is read next.
        ASSERT_EQ(local.messages->shown.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(local.messages->shown[0].caption, "Achtung!");
        }
    }
}

// Without an update dialog (a window test that made none) the close still
// removes the manifest and ends the process.
TEST_F(ClosingTest, WithoutUpdateDialog_EndsAtOnce) {
    WriteAll(Path("Update.ini"), "[Update]\r\n");
    PublishVersion("1.3");
    // Version 1.3 is on offer and the exit check is on, yet no request goes out: without the
    // dialog the check is skipped.
    EXPECT_FALSE(FormCloseSequence(nullptr, true));
    ExpectEnded();
    EXPECT_EQ(server.RequestCount(kManifest), 0);
    EXPECT_TRUE(services.messages->shown.empty());
}

// The check at start: an update is offered with its own question; No
// leaves everything, Yes hands over; without an update the manifest goes.
TEST_F(ClosingTest, StartUpOffer_AsksOnUpdate_HandsOverOnYes_ElseDropsTheManifest) {
    // The version already running, so there is nothing to offer.
    PublishVersion("1.2");
    WriteAll(Path("Update.ini"), "[Update]\r\n");
    StartUpUpdateOffer(*form5);
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));
    EXPECT_FALSE(std::filesystem::exists(Path("Update.ini")));

    PublishUpdateWithFiles();
    services.messages->answers = {MsgResult::No};
    StartUpUpdateOffer(*form5);
    ASSERT_EQ(services.messages->shown.size(), 1u);
    const ShownMessage& question = services.messages->shown[0];
    EXPECT_EQ(question.caption, "Aktualisieren?");
    EXPECT_EQ(question.text, "Updates vorhanden!\r\nWollen sie jetzt auf 1.3 aktualisieren?");
    EXPECT_EQ(question.buttons, MsgButtons::YesNo);
    EXPECT_EQ(question.icon, MsgIcon::Information);
    EXPECT_TRUE(services.shell->programs.empty());
    // After No the fetched manifest stays on disk, unlike after the check above that found no
    // update.
    EXPECT_TRUE(std::filesystem::exists(Path("update.ini")));

    services.messages->answers = {MsgResult::Yes};
    StartUpUpdateOffer(*form5);
    // The same services are used throughout, so this counts the earlier question too: the offer
    // was made again.
    EXPECT_EQ(services.messages->shown.size(), 2u);
    EXPECT_EQ(services.shell->programs, std::vector<std::string>{Path("updater.exe")});
    EXPECT_EQ(services.process->exitCodes, std::vector<int>{0});
}

TEST_F(ClosingTest, OfferAnsweredNoStaysOpenAndAsksAgainUntilYes) {
    PublishUpdateWithFiles();

    services.messages->answers = {MsgResult::No};
    // True keeps the window open. No ends neither the process nor the offer: the next close asks
    // again.
    EXPECT_TRUE(FormCloseSequence(form5.get(), true));
    ASSERT_EQ(services.messages->shown.size(), 1u);
    const ShownMessage& question = services.messages->shown[0];
    EXPECT_EQ(question.caption, "Info!");
    EXPECT_EQ(question.text, "Updates vorhanden!\r\nWollen sie jetzt auf 1.3 aktualisieren?");
    EXPECT_EQ(question.buttons, MsgButtons::YesNo);
    EXPECT_EQ(question.icon, MsgIcon::Information);
    EXPECT_FALSE(question.hadOwner);
    EXPECT_TRUE(services.process->exitCodes.empty());
    EXPECT_TRUE(std::filesystem::exists(Path("update.ini")));

    services.messages->answers = {MsgResult::Yes};
    // True here as well, although the hand-over has asked for the exit: the recording process
    // service only notes the code and returns, so the test can go on.
    EXPECT_TRUE(FormCloseSequence(form5.get(), true));
    EXPECT_EQ(services.messages->shown.size(), 2u);
    // Each of the two closes fetched the manifest anew.
    EXPECT_EQ(server.RequestCount(kManifest), 2);
    // The hand-over ran and ended the process.
    EXPECT_EQ(services.shell->programs, std::vector<std::string>{Path("updater.exe")});
    EXPECT_EQ(services.process->exitCodes, std::vector<int>{0});
    // The hand-over switches the exit check off, which is what makes the next close skip it.
    EXPECT_FALSE(form5->ExitCheckAllowed());

    // After a hand-over no exit-time check runs.
    EXPECT_FALSE(FormCloseSequence(form5.get(), true));
    // Still 2, so the third close sent no request. The exit codes hold one 0 from the hand-over
    // and one from this close.
    EXPECT_EQ(server.RequestCount(kManifest), 2);
    EXPECT_EQ(services.process->exitCodes, (std::vector<int>{0, 0}));
}

// Yes to an update the hand-over refuses: the refusal is shown and the
// close goes on, so that the program can always be closed.
TEST_F(ClosingTest, YesToAnUpdateTheHandOverRefusesStillCloses) {
    // One body serves as all three files, so each case can start from a good manifest and break a
    // single thing.
    const std::string file = "f";
    const std::map<std::string, std::string> good = {{"#01", "1.3"},
                                                     {"#03", server.Url("/f")},
                                                     {"#04", server.Url("/f")},
                                                     {"#06", server.Url("/f")},
                                                     {"#07", Sha256Hex(file)},
                                                     {"#08", Sha256Hex(file)},
                                                     {"#09", Sha256Hex(file)}};
    // The literal is split after \xFC because the "f" that follows is a hex digit and would be
    // read as part of the escape.
    const std::string refused =
        "Das Update konnte nicht gepr\xFC"
        "ft werden und wurde nicht installiert.";
    const struct {
        const char* name;
        // Runs inside the loop after the common set-up, so that it can undo a part of it.
        std::function<void()> publish;
        const char* refusal;  // null: the package manager's text
    } cases[] = {
        {"unsigned manifest",
         [&] {
             server.Serve(kManifest, ManifestText(good));
             server.Remove(std::string(kManifest) + ".sig");
         },
         refused.c_str()},
        {"bad signature",
         [&] {
             Publish(ManifestText(good));
             // A genuine signature by the right key, but over other bytes than the manifest's.
             server.Serve(std::string(kManifest) + ".sig", keys.Sign("other bytes"));
         },
         refused.c_str()},
        {"wrong digest",
         [&] {
             // Changes a copy, so that `good` stays intact for the cases after it.
             auto manifest = good;
             manifest["#08"] = Sha256Hex("other");
             Publish(ManifestText(manifest));
         },
         refused.c_str()},
        {"file missing on the server",
         [&] {
             Publish(ManifestText(good));
             // Manifest and signature are in order here; only the download of the files fails.
             server.Remove("/f");
         },
         refused.c_str()},
        {"no key built in",
         [&] {
             Publish(ManifestText(good));
             SetUpdatePublicKey("");
         },
         refused.c_str()},
        {"packaged copy",
         [&] {
             Publish(ManifestText(good));
             SetPackagedCopy(true);
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServices local;
        // A new dialog, so no state of the hand-over tried before carries over.
        form5 = std::make_unique<TForm5>();
        // Key, packaged flag and file are set back before publish(), because earlier cases change
        // them. The other way round, this would wipe out what the case has set.
        SetUpdatePublicKey(keys.PublicHex());
        SetPackagedCopy(false);
        server.Serve("/f", file);
        c.publish();
        local.messages->answers = {MsgResult::Yes};

        // False despite the Yes: a refused update must not keep the window open.
        EXPECT_FALSE(FormCloseSequence(form5.get(), true));
        // The flag outlives the case, so it is cleared before the ASSERT below, which could leave
        // the test early.
        SetPackagedCopy(false);

        // The question and then the refusal. Only one answer was queued, so a refusal that asked
        // something would fail the test.
        ASSERT_EQ(local.messages->shown.size(), 2u);
        EXPECT_EQ(local.messages->shown[0].caption, "Info!");
        EXPECT_EQ(local.messages->shown[1].text,
                  c.refusal ? std::string(c.refusal) : Texts().Get("#m14"));
        EXPECT_TRUE(local.shell->programs.empty());
        EXPECT_EQ(local.process->exitCodes, std::vector<int>{0});
        EXPECT_FALSE(std::filesystem::exists(Path("update.ini")));
    }
}

TEST_F(ClosingTest, CheckThatCannotWriteTheManifestStillEnds) {
    PublishVersion("1.3");
    // The program folder now names one the test does not create, so the manifest cannot be written
    // there.
    SetProgramDir(Path("gone"));
    EXPECT_FALSE(FormCloseSequence(form5.get(), true));
    // The single box is the error; no question follows, and the close goes on to the exit.
    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].text, "Ung\xFCltiger Dateiname");
    EXPECT_EQ(services.process->exitCodes, std::vector<int>{0});
}

TEST_F(ClosingTest, HandOverErrorIsShownAndTheWindowStaysOpen) {
    // Manifest and digests are good, so the missing LNG folder is what makes the hand-over fail.
    std::filesystem::remove_all(Path("LNG"));
    server.Serve("/x", "x");
    Publish(ManifestText({{"#01", "1.3"},
                          {"#03", server.Url("/x")},
                          {"#04", server.Url("/x")},
                          {"#06", server.Url("/x")},
                          {"#07", Sha256Hex("x")},
                          {"#08", Sha256Hex("x")},
                          {"#09", Sha256Hex("x")}}));
    services.messages->answers = {MsgResult::Yes};
    EXPECT_TRUE(FormCloseSequence(form5.get(), true));
    ASSERT_EQ(services.messages->shown.size(), 2u);
    EXPECT_EQ(services.messages->shown[1].text, "Ung\xFCltiger Dateiname");
    // Unlike a refused update, an error in the hand-over does not end the process. The exit check
    // stays allowed, so the next close can offer the update again.
    EXPECT_TRUE(services.process->exitCodes.empty());
    EXPECT_TRUE(form5->ExitCheckAllowed());
}

}  // namespace
