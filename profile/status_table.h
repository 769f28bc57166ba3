// The 32 custom status entries as the logic sees them. The main window
// implements this over its grids and check boxes; tests use
// MemoryStatusTable. Entries are numbered 1 to EntryCount. Text is
// Windows-1252 and may hold CR LF.

#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int EntryCount = 32;

class StatusTable {
  public:
    virtual ~StatusTable() = default;
    virtual std::string Title(int n) const = 0;
    virtual void SetTitle(int n, const std::string& text) = 0;
    virtual std::string Message(int n) const = 0;
    virtual void SetMessage(int n, const std::string& text) = 0;
    virtual bool Enabled(int n) const = 0;
    virtual void SetEnabled(int n, bool on) = 0;
};

// EntryState: the enabled state of each entry as last read from or written
// to the registry (index n - 1 for entry n).
struct EntryState {
    std::array<int32_t, EntryCount> values{};
    int32_t& operator[](int n) { return values[n - 1]; }
    int32_t operator[](int n) const { return values[n - 1]; }
};

class MemoryStatusTable : public StatusTable {
  public:
    std::string Title(int n) const override { return titles_[n - 1]; }
    // A text set over a long one lets go of its room (a copy keeps it).
    void SetTitle(int n, const std::string& text) override { titles_[n - 1] = std::string(text); }
    std::string Message(int n) const override { return messages_[n - 1]; }
    void SetMessage(int n, const std::string& text) override {
        messages_[n - 1] = std::string(text);
    }
    bool Enabled(int n) const override { return enabled_[n - 1]; }
    void SetEnabled(int n, bool on) override { enabled_[n - 1] = on; }

  private:
    std::array<std::string, EntryCount> titles_;
    std::array<std::string, EntryCount> messages_;
    std::array<bool, EntryCount> enabled_{};
};
