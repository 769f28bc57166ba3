// TForm2: the About box. Shows the headline, the version, the translator
// credit, the rights notice, the logo and the maker's web address as a link.

#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // OK: hides the About box.
    void Button1Click();
    // The link: opens the maker's web address with the desktop's browser.
    void Label5Click();

    // The logo: our own artwork, drawn at the given size.
    static QPixmap Logo(int size);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<Ui::TForm2> ui;
};
