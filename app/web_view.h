// TForm6: the web view window. Shows the change page of the update dialog
// and the licence text. Its browser (a Qt WebEngine view) lives in a module
// of its own that is loaded the first time a page is shown, so that
// starting the program never loads the web engine.

#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TForm6;
}

class TForm6 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm6(QWidget* parent = nullptr);
    ~TForm6() override;

    // Tells WebBrowser1 to show the page at `address`; loads the web engine
    // on first use. A web engine that cannot be loaded is not reported: the
    // window then stays empty.
    void Navigate(const std::string& address);

    // OK: hides the window and sets the caption back to "Update".
    void Button1Click();

    // The address of the licence text: the build setting, or else the
    // licence page shipped with the program (ShippedDir; a file address).
    static std::string LicenceAddress();

    // The browser view from the module, or null before the first Navigate
    // (or when the module could not be loaded).
    QWidget* EngineView() const { return view_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool LoadEngine();

    std::unique_ptr<Ui::TForm6> ui;
    QWidget* view_ = nullptr;
    bool engineFailed_ = false;
};
