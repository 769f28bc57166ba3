// Registry work on a thread of its own, and the reader's calls kept for the window's thread.

#include "off_thread.h"

#include <QEventLoop>
#include <atomic>
#include <exception>
#include <thread>

// The worker's lambda takes `loop`, `done`, `error` and `work` by reference, so this function may
// not return before the thread has been joined.
void RunWhileServingEvents(const std::function<void()>& work) {
    QEventLoop loop;
    std::atomic<bool> done = false;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Set before the quit is posted: the other way round, the loop could end, find `done`
        // still false and start again with no quit left to end it.
        done = true;
        // A quit posted before the loop runs ends it as soon as it does.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // An application that quits ends every loop at once; then the work is
    // waited for without events.
    while (!done && loop.exec() == 0) {
    }
    // Needed even when `done` is already true, since the worker may still be posting to `loop`.
    // After the join `error` can be read without a lock.
    worker.join();
    if (error) std::rethrow_exception(error);
}

// Only the kept calls are cleared. `set_` keeps its values, so Title, Message and Enabled answer
// the same after a replay.
void DeferredTableAndView::ReplayOnto(StatusTable& table, ProfileView& view) {
    for (const Call& call : calls_) call(table, view);
    calls_.clear();
}

void DeferredTableAndView::SetTitle(int n, const std::string& text) {
    // Stored at once so that the worker can read the title back before any replay. The kept call
    // holds its own copy of the text, because the caller's reference may be gone by then.
    set_.SetTitle(n, text);
    calls_.push_back([n, text](StatusTable& table, ProfileView&) { table.SetTitle(n, text); });
}

void DeferredTableAndView::SetMessage(int n, const std::string& text) {
    set_.SetMessage(n, text);
    calls_.push_back([n, text](StatusTable& table, ProfileView&) { table.SetMessage(n, text); });
}

void DeferredTableAndView::SetEnabled(int n, bool on) {
    set_.SetEnabled(n, on);
    calls_.push_back([n, on](StatusTable& table, ProfileView&) { table.SetEnabled(n, on); });
}

// The calls for the view are only kept, with no copy in `set_`, as this class offers no way to
// read them back.
void DeferredTableAndView::SetSelectorText(const std::string& text) {
    calls_.push_back([text](StatusTable&, ProfileView& view) { view.SetSelectorText(text); });
}

void DeferredTableAndView::AppendSelectorItem(const std::string& label) {
    calls_.push_back([label](StatusTable&, ProfileView& view) { view.AppendSelectorItem(label); });
}

void DeferredTableAndView::ClearSelectorSelection() {
    calls_.push_back([](StatusTable&, ProfileView& view) { view.ClearSelectorSelection(); });
}

void DeferredTableAndView::SetStandardNumber(bool ticked) {
    calls_.push_back([ticked](StatusTable&, ProfileView& view) { view.SetStandardNumber(ticked); });
}

void DeferredTableAndView::SetAccountText(const std::string& text) {
    calls_.push_back([text](StatusTable&, ProfileView& view) { view.SetAccountText(text); });
}

void DeferredTableAndView::AppendAccountItem(const std::string& number) {
    calls_.push_back([number](StatusTable&, ProfileView& view) { view.AppendAccountItem(number); });
}

void DeferredTableAndView::SelectUpdateMode(int mode) {
    calls_.push_back([mode](StatusTable&, ProfileView& view) { view.SelectUpdateMode(mode); });
}

// Kept in the same list as the calls it brackets, so the replay puts the same ones between begin
// and end.
void DeferredTableAndView::BeginListUpdate() {
    calls_.push_back([](StatusTable&, ProfileView& view) { view.BeginListUpdate(); });
}

void DeferredTableAndView::EndListUpdate() {
    calls_.push_back([](StatusTable&, ProfileView& view) { view.EndListUpdate(); });
}
