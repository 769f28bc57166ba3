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

TForm1* CreateWindows() {
    // The windows are laid out in pixels for one font, the main window's:
    // with the desktop's own (often larger) default the dialogs' texts would
    // be cut off. Also spares a second font at start: Qt lays out every new
    // edit field's empty text in the default font first.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    LazyIconStyle::Install();
    auto* form1 = new TForm1();
    auto* form2 = new TForm2(form1);
    auto* form3 = new TForm3(form1);
    auto* form4 = new TForm4(form1);
    auto* form5 = new TForm5(form1);
    auto* form6 = new TForm6(form1);
    auto* form7 = new TForm7(form1);

    form1->SetForms(form2, form3, form4, form5, form6, form7);
    form3->SetHost(form1);
    form4->SetMainWindow(form1);
    form5->SetHost(form1);
    form7->SetHost(form1);
    return form1;
}
