// ProfileView: the controls the profile reader fills besides the status
// table. The main window implements it over its account selector NN and the
// settings dialog's SICQNr, ICQNr and RadioButton1..RadioButton3; tests
// record the calls; the command line has none. Text is Windows-1252.
//
// None of these calls may run Auslesen: only the user's own choice or typing
// in NN does.

#pragma once

#include <string>

class ProfileView {
  public:
    virtual ~ProfileView() = default;

    // NN: shows `text` in the selector's field.
    virtual void SetSelectorText(const std::string& text) = 0;
    // NN: appends an item at the end of the list.
    virtual void AppendSelectorItem(const std::string& label) = 0;
    // NN: no item is selected afterwards, and the field keeps the text last
    // given to SetSelectorText (appending items must not change it).
    virtual void ClearSelectorSelection() = 0;

    // Settings dialog: ticks or clears SICQNr ("Standardnummer verwenden").
    virtual void SetStandardNumber(bool ticked) = 0;
    // Settings dialog: the text of the account box ICQNr.
    virtual void SetAccountText(const std::string& text) = 0;
    // Settings dialog: appends an account number to ICQNr's items.
    virtual void AppendAccountItem(const std::string& number) = 0;
    // Settings dialog: selects RadioButton<mode> (mode is 1, 2 or 3).
    virtual void SelectUpdateMode(int mode) = 0;

    // Repainting of NN's and ICQNr's items is suspended between these calls.
    virtual void BeginListUpdate() {}
    virtual void EndListUpdate() {}
};

// A ProfileView with no controls, for a reader without windows (the command
// line): every call does nothing.
class NoProfileView : public ProfileView {
  public:
    void SetSelectorText(const std::string&) override {}
    void AppendSelectorItem(const std::string&) override {}
    void ClearSelectorSelection() override {}
    void SetStandardNumber(bool) override {}
    void SetAccountText(const std::string&) override {}
    void AppendAccountItem(const std::string&) override {}
    void SelectUpdateMode(int) override {}
};
