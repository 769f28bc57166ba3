// Runs the window's registry work on a thread of its own while the window's thread goes on serving
// events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "profile_view.h"
#include "status_table.h"

// Runs `work` on a thread of its own and returns once it has ended; the
// calling thread meanwhile serves its events (input, painting, screen
// readers), so a registry agent that takes its time never freezes the
// window. `work` must touch no widget. An error `work` throws is thrown
// here, on the calling thread. Should the application quit meanwhile, the
// call waits for `work` without serving events.
void RunWhileServingEvents(const std::function<void()>& work);

// The table and the controls the profile reader fills, taken on the worker
// thread and handed to the window's own afterwards: every call is kept in
// order and replayed onto the real table and view on the window's thread.
// Title, Message and Enabled give what was set so far (empty before).
class DeferredTableAndView : public StatusTable, public ProfileView {
  public:
    // Replays the calls made so far, in their order, and forgets them.
    void ReplayOnto(StatusTable& table, ProfileView& view);

    std::string Title(int n) const override { return set_.Title(n); }
    void SetTitle(int n, const std::string& text) override;
    std::string Message(int n) const override { return set_.Message(n); }
    void SetMessage(int n, const std::string& text) override;
    bool Enabled(int n) const override { return set_.Enabled(n); }
    void SetEnabled(int n, bool on) override;

    void SetSelectorText(const std::string& text) override;
    void AppendSelectorItem(const std::string& label) override;
    void ClearSelectorSelection() override;
    void SetStandardNumber(bool ticked) override;
    void SetAccountText(const std::string& text) override;
    void AppendAccountItem(const std::string& number) override;
    void SelectUpdateMode(int mode) override;
    void BeginListUpdate() override;
    void EndListUpdate() override;

  private:
    using Call = std::function<void(StatusTable&, ProfileView&)>;
    std::vector<Call> calls_;
    MemoryStatusTable set_;
};
