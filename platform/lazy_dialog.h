#pragma once

// A dialog whose controls are made the first time they are needed: the
// program creates all its windows at start, and most of them are never
// shown in a run. Showing the dialog (show, exec, setVisible) makes them
// first; a public method that needs them calls EnsureUi.

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// No Q_OBJECT: it adds no signals, slots or properties of its own; tell it
// apart with dynamic_cast.
class LazyDialog : public QDialog {
  public:
    explicit LazyDialog(QWidget* parent = nullptr);
    ~LazyDialog() override;

    // Makes the controls unless they exist already.
    void EnsureUi();
    bool UiBuilt() const { return built_; }

    // Runs `step` on the controls: at once when they exist, otherwise right
    // after they are made. A step given under the key of a waiting step
    // replaces it, so that only the latest text for a control is kept.
    void WhenUiBuilt(const std::string& key, std::function<void()> step);

    void setVisible(bool visible) override;

  protected:
    // Makes the controls (setupUi and what belongs to it). Runs once.
    virtual void BuildUi() = 0;

  private:
    bool built_ = false;
    std::vector<std::pair<std::string, std::function<void()>>> waiting_;
};
