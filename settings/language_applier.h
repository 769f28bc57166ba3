#pragma once

// Puts the language texts onto the seven windows. A window file: the
// decisions (which file, which text goes where) are made in language.h.

#include <vector>

class QPushButton;
class QWidget;
class TForm3;

struct LanguageWindows {
    QWidget* form1 = nullptr;
    QWidget* form2 = nullptr;
    TForm3* form3 = nullptr;
    QWidget* form4 = nullptr;
    QWidget* form5 = nullptr;
    QWidget* form6 = nullptr;
    QWidget* form7 = nullptr;
    std::vector<QPushButton*> editButtons;  // the 32, entry order
};

// lng: rebuilds ComboBox1's list (its text and LanguageChanged stay as they
// are), then applies the selected language (the text of ComboBox1) to every
// window and to MessageTexts: "deutsch" gives the built-in texts; a language
// file's display name applies every matching file among the first ten found,
// each after a version warning when it was written for an older version; a
// name that matches no file changes nothing. A window that is null is passed
// over; a window whose controls are made later (LazyDialog) gets the latest
// texts applied to it when they are made.
void ApplyLanguage(const LanguageWindows& windows);
