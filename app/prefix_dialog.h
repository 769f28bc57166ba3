// The dialog that chooses the Wine prefix: lists the prefixes found with
// their kind and accounts, marks the one in use and takes any other folder
// that is a Wine prefix.

#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wine_prefixes.h"

class QFileDialog;

namespace Ui {
class PrefixDialog;
}

class PrefixDialog : public QDialog {
    Q_OBJECT

  public:
    explicit PrefixDialog(QWidget* parent = nullptr);
    ~PrefixDialog() override;

    // Fills the list with `found` (the prefix in use first when the search
    // did not find it, as long as it is a Wine prefix) and selects and marks
    // (bold) the row of `inUse` (the same folder, also through a link); the
    // line under the list names it (and says when it is no Wine prefix). The
    // texts are those of the language in force.
    void ShowPrefixes(const std::vector<FoundPrefix>& found, const std::string& inUse);

    // Called with the prefix the user chose; the dialog hides afterwards.
    std::function<void(const std::string& prefix)> onChoose;
    // Asks for a folder; returns it, or empty when cancelled. A folder
    // dialog unless a test puts its own answer here.
    std::function<std::string()> chooseFolder;

    // Sets up the dialog of "Ordner wählen…": Qt's own folder dialog in the
    // home folder, hidden folders shown, and the home folder and the places
    // of the prefix search that exist (PrefixSearchFolders) in its side bar.
    void PrepareFolderDialog(QFileDialog& dialog) const;

    // OK: chooses the selected row (nothing selected: nothing happens). A
    // prefix whose user.reg cannot be read is refused with its reason.
    void OKClick();
    // "Ordner wählen…": chooses the folder given, or refuses it with a
    // message when it holds no user.reg and system.reg.
    void OrdnerWaehlenClick();

  protected:
    // Stands over the main window when shown.
    void showEvent(QShowEvent* event) override;

  private:
    void Choose(const std::string& prefix);

    std::unique_ptr<Ui::PrefixDialog> ui_;
};
