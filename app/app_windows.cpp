// Makes the program's seven windows in their order and wires them to each other.

#include "app_windows.h"

#include <QApplication>
#include <QFont>

#include "about_box.h"
#include "entry_editor.h"
#include "lazy_icon_style.h"
#include "main_window.h"
#include "restore_dialog.h"
#include "settings_dialog.h"
#include "update_dialog.h"
#include "web_view.h"
#include "window_helpers.h"

TForm1* CreateWindows() {
    // The windows are laid out in pixels for one font, the main window's:
    // with the desktop's own (often larger) default the dialogs' texts would
    // be cut off. Also spares a second font at start: Qt lays out every new
    // edit field's empty text in the default font first.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    LazyIconStyle::Install();
    // Made in the order of their numbers (window_helpers.h).
    auto* form1 = new TForm1();
    ProgramWindows windows;
    windows.Set(kAboutBox, new TForm2(form1));
    auto* form3 = new TForm3(form1);
    windows.Set(kSettingsDialog, form3);
    auto* form4 = new TForm4(form1);
    windows.Set(kEntryEditor, form4);
    auto* form5 = new TForm5(form1);
    windows.Set(kUpdateDialog, form5);
    windows.Set(kWebView, new TForm6(form1));
    auto* form7 = new TForm7(form1);
    windows.Set(kRestoreDialog, form7);

    form1->SetWindows(windows);
    form3->SetHost(form1);
    form4->SetHost(form1);
    form5->SetHost(form1);
    form7->SetHost(form1);
    return form1;
}
