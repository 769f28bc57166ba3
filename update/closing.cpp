// The main window's closing sequence with its update offer.

#include "closing.h"

#include <optional>
#include <string>

#include "download.h"
#include "file_system.h"
#include "handler_guard.h"
#include "message_texts.h"
#include "services.h"
#include "update_check.h"
#include "update_dialog.h"

namespace {

// The question before an update; true for Yes.
bool AskToUpdate(const std::string& caption, const std::string& question) {
    return Services().messages->Show(nullptr, caption, question, MsgButtons::YesNo,
                                     MsgIcon::Information) == MsgResult::Yes;
}

}  // namespace

void StartUpUpdateOffer(TForm5& form5) {
    if (!form5.proof()) {
        Services().files->DeleteFile(ManifestPath());
        return;
    }
    if (AskToUpdate("Aktualisieren?", "Updates vorhanden!\r\nWollen sie jetzt auf " +
                                          form5.AvailableVersion() + " aktualisieren?")) {
        form5.UDBtnClick();
    }
}

bool FormCloseSequence(TForm5* form5, bool checkAtExit) {
    // A download holds the manifest and runs the events this close came
    // from; the window stays open until it has ended.
    if (DownloadRunning()) return true;
    bool offered = false;
    if (form5 && checkAtExit && form5->ExitCheckAllowed()) {
        // A file error of the check (the manifest cannot be written) is
        // shown and counts as a failed check: the user still gets out.
        Guarded([form5, &offered] { offered = form5->proof(); });
    }
    if (offered) {
        const MessageTexts& texts = Texts();
        if (!AskToUpdate(texts.Get("#m09"), texts.Get("#m06") + "\r\n" + texts.Get("#m07") + " " +
                                                form5->AvailableVersion() + " " +
                                                texts.Get("#m08"))) {
            return true;
        }
        std::optional<HandOverResult> handOver;
        Guarded([form5, &handOver] { handOver = form5->UDBtnClick(); });
        // A file error (shown) keeps the window, and a started updater ends
        // the process. An update the hand-over refused (it cannot be
        // verified, or the package manager brings it) would be offered at
        // every close: the close goes on.
        if (!handOver || *handOver == HandOverResult::Started) return true;
    }
    Services().files->DeleteFile(ManifestPath());
    Services().process->Exit(0);
    return false;
}
