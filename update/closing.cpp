#include "closing.h"

#include <optional>

#include "download.h"
#include "file_system.h"
#include "handler_guard.h"
#include "message_texts.h"
#include "program_dir.h"
#include "services.h"
#include "update_dialog.h"

bool FormCloseSequence(TForm5& form5, bool checkAtExit) {
    // A download holds the manifest and runs the events this close came
    // from; the window stays open until it has ended.
    if (DownloadRunning()) return true;
    bool offered = false;
    if (checkAtExit && form5.ExitCheckAllowed()) {
        // A file error of the check (the manifest cannot be written) is
        // shown and counts as a failed check: the user still gets out.
        Guarded([&form5, &offered] { offered = form5.proof(); });
    }
    if (offered) {
        const MessageTexts& texts = Texts();
        const std::string question = texts.Get("#m06") + "\r\n" + texts.Get("#m07") + " " +
                                     form5.AvailableVersion() + " " + texts.Get("#m08");
        if (Services().messages->Show(nullptr, texts.Get("#m09"), question, MsgButtons::YesNo,
                                      MsgIcon::Information) != MsgResult::Yes) {
            return true;
        }
        std::optional<HandOverResult> handOver;
        Guarded([&form5, &handOver] { handOver = form5.UDBtnClick(); });
        // A file error (shown) keeps the window, and a started updater ends
        // the process. An update the hand-over refused (it cannot be
        // verified, or the package manager brings it) would be offered at
        // every close: the close goes on.
        if (!handOver || *handOver == HandOverResult::Started) return true;
    }
    Services().files->DeleteFile(JoinPath(ProgramDir(), "Update.ini"));
    Services().process->Exit(0);
    return false;
}
