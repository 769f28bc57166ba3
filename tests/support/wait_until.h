// Waiting in GUI tests for what the event loop brings, with a gtest-visible
// result (Qt's QTRY macros report to QtTest, which a gtest run never sees).

#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

// Runs the event loop until `condition` holds or `timeoutMs` has passed.
// Returns whether it holds.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `action` once, from the events a running download lets through (as
// a user's click during a download arrives), as long as the object lives.
class DuringDownload {
  public:
    DuringDownload(std::function<bool()> running, std::function<void()> action)
        : running_(std::move(running)), action_(std::move(action)) {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (done_ || !running_()) return;
            done_ = true;
            action_();
        });
        timer_.start();
    }
    bool Done() const { return done_; }

  private:
    std::function<bool()> running_;
    std::function<void()> action_;
    QTimer timer_;
    bool done_ = false;
};
