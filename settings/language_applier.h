// Puts the language texts onto the seven windows. A window file: the
// decisions (which file, which text goes where) are made in language.h.

#pragma once

#include <vector>

#include "window_helpers.h"

class QPushButton;

// lng: rebuilds the settings dialog's ComboBox1 list (its text and
// LanguageChanged stay as they are), then applies the selected language (the
// text of ComboBox1) to every window, to the main window's 32 edit buttons
// (entry order) and to MessageTexts: "deutsch" gives the built-in texts; a
// language file's display name applies every matching file among the first
// ten found, each after a version warning when it was written for an older
// version; a name that matches no file changes nothing. A window that is
// missing is passed over.
void ApplyLanguage(const ProgramWindows& windows, const std::vector<QPushButton*>& editButtons);
