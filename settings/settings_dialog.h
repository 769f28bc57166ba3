// TForm3, the settings dialog ("Einstellungen"). A non-modal tool window
// that shows and edits the settings in force (SettingsValues): the
// update-mode radio buttons, the language selection text in ComboBox1,
// SICQNr and ICQNr. The main window and the language step read them from
// here. An edit of the user's is in force at once, before OK.

#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "settings_file.h"

namespace Ui {
class TForm3;
}

// What the settings dialog needs from the main window.
class SettingsHost {
  public:
    virtual ~SettingsHost() = default;
    virtual void lng() = 0;                       // apply the language
    virtual std::string StartNumber() const = 0;  // for Abbrechen
    virtual void ShowUpdateDialog() = 0;          // Button3Click
};

class TForm3 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    void SetHost(SettingsHost* host);

    // Event handlers, run through Guarded by the signal connections.
    // FShow: loads "#01", "#03", "#04" into the controls, enables ICQNr only
    // while SICQNr is clear, clears LanguageChanged. Runs on show and on a
    // click of SICQNr.
    void FShow();
    // OK: stores the five keys and commits them; applies the language
    // through the host when LanguageChanged; hides. A failed commit throws
    // before the language is applied and before the dialog is hidden.
    void Button1Click();
    // Abbrechen: puts the stored values back into the controls (a changed
    // SICQNr counts as its click and runs FShow) and hides; writes nothing.
    void Button2Click();
    // Shows the update dialog; the settings dialog stays open.
    void Button3Click();
    // The user changed the language selection.
    void LngChange();

    bool LanguageChanged() const { return languageChanged_; }

    // The language selection (text of ComboBox1), Windows-1252.
    std::string LanguageSelection() const { return inForce_.language; }
    // Sets the text of ComboBox1 without counting as a change by the user.
    void SetLanguageSelection(const std::string& text);
    // The number (1..3) of the checked update-mode radio button.
    int UpdateMode() const { return inForce_.updateMode; }
    // Checks radio button n; a number outside 1..3 changes nothing.
    void SetUpdateMode(int n);
    // Replaces the items of ComboBox1; its text stays and the change is no
    // change by the user.
    void SetLanguageList(const std::vector<std::string>& entries);

    // The settings in force: what the controls show, the user's edits
    // included. OK stores them as they are.
    const SettingsValues& InForce() const { return inForce_; }

    // Ticks or clears SICQNr (no click).
    void SetStandardNumber(bool ticked);
    // Sets the text of the account box ICQNr.
    void SetAccountText(const std::string& text);
    // Appends an account number to ICQNr's items; its text stays.
    void AppendAccountItem(const std::string& number);
    // ICQNr: removes every account number (another prefix's accounts follow).
    void ClearAccountItems();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::unique_ptr<Ui::TForm3> ui_;
    SettingsValues inForce_;
    SettingsHost* host_ = nullptr;
    bool languageChanged_ = false;
};
