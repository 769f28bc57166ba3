// The main window's update offers: the one at start and the closing
// sequence.

#pragma once

class TForm5;

// The update check at start (RadioButton1 of the settings dialog ticked),
// run once the main window has been painted: runs `proof`; when it offers
// an update, asks ("Aktualisieren?"; "Updates vorhanden!", CR LF, "Wollen
// sie jetzt auf " + version + " aktualisieren?") and on Yes runs the
// hand-over. Without an update, deletes the manifest ("update.ini", any
// case). Errors of the check or the hand-over reach the caller's handler.
void StartUpUpdateOffer(TForm5& form5);

// Runs when the main window is asked to close (close box, Exit, any other
// request). With an update dialog `form5` (null: none was made, in tests),
// `checkAtExit` (RadioButton2 of the settings dialog ticked) and the
// dialog's ExitCheckAllowed, runs `proof`; when it offers an update,
// asks ("#m09"; "#m06", CR LF, "#m07" + " " + version + " " + "#m08") and on
// Yes runs the hand-over. Errors the check or the hand-over raise are shown
// here; a check that raised one counts as failed.
//
// Returns true when the window must stay open: an update was offered and
// the user said No, the hand-over stopped with a file error or started the
// updater, or a download is running. Otherwise (also when the hand-over
// refused the update) deletes the manifest ("update.ini", any case) and
// ends the process with code 0 (in tests: returns false after recording
// Exit).
bool FormCloseSequence(TForm5* form5, bool checkAtExit);
