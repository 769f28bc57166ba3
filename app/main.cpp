#include <QApplication>

#include "entry_editor.h"
#include "main_window.h"
#include "status_icons.h"

#if __has_include("about_box.h")
#include "about_box.h"
#define QUENDEL_HAVE_FORM2 1
#endif
#if __has_include("web_view.h")
#include "web_view.h"
#define QUENDEL_HAVE_FORM6 1
#endif

int main(int argc, char* argv[]) {
    // The web view (created on first use) shares its context with the
    // windows; Qt needs to know before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ICQQuendel"));
    QApplication::setWindowIcon(ApplicationIcon());

    // The seven windows, in this order; none is ever destroyed before exit.
    auto* form1 = new TForm1();
#ifdef QUENDEL_HAVE_FORM2
    auto* form2 = new TForm2(form1);
#else
    TForm2* form2 = nullptr;
#endif
#ifdef QUENDEL_HAVE_FORM3
    auto* form3 = new TForm3(form1);
#else
    TForm3* form3 = nullptr;
#endif
    auto* form4 = new TForm4(form1);
#ifdef QUENDEL_HAVE_FORM5
    auto* form5 = new TForm5(form1);
#else
    TForm5* form5 = nullptr;
#endif
#ifdef QUENDEL_HAVE_FORM6
    auto* form6 = new TForm6(form1);
#else
    TForm6* form6 = nullptr;
#endif
#ifdef QUENDEL_HAVE_FORM7
    auto* form7 = new TForm7(form1);
#else
    TForm7* form7 = nullptr;
#endif

    form1->SetForms(form2, form3, form4, form5, form6, form7);
    form4->SetMainWindow(form1);
#ifdef QUENDEL_HAVE_FORM3
    form3->SetHost(form1);
#endif
#ifdef QUENDEL_HAVE_FORM5
    form5->SetHost(form1);
#endif
#ifdef QUENDEL_HAVE_FORM7
    form7->SetHost(form1);
#endif

    form1->show();
    return app.exec();
}
