// What the program's windows share: the list of the seven windows and the
// placement of a secondary window over the main window. A window file: no
// logic includes it.

#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

// The program's seven windows by number, made in this order: 1 the main
// window (TForm1), 2 the About box, 3 the settings, 4 the entry editor, 5 the
// update dialog, 6 the web view, 7 the restore dialog. Window n is named
// "Form<n>"; the language files address its controls by that name.
inline constexpr int kWindowCount = 7;
enum WindowNumber : int {
    kMainWindow = 1,
    kAboutBox = 2,
    kSettingsDialog = 3,
    kEntryEditor = 4,
    kUpdateDialog = 5,
    kWebView = 6,
    kRestoreDialog = 7,
};

class ProgramWindows {
  public:
    // Window n as a plain widget. Null when n lies outside 1..7 or the
    // window was not made (tests make only some).
    QWidget* Form(int n) const;

    // Window n as its own class (TForm3 for 3, ...). Null when Form(n) is
    // null or is of another class.
    template <class Window>
    Window* Get(int n) const {
        return qobject_cast<Window*>(Form(n));
    }

    // Takes `window` as window n; a number outside 1..7 is passed over.
    void Set(int n, QWidget* window);

  private:
    // Guarded: a window a test deleted reads as not made.
    std::array<QPointer<QWidget>, kWindowCount> forms_;
};

// Moves a secondary window so that it stands over the centre of the main
// window: its parent's window, else the top-level window "Form1". Over the
// centre of its screen instead when there is no main window or the main
// window is hidden.
void CentreOnMainWindow(QWidget* window);
