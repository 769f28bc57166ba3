#include "lazy_dialog.h"

LazyDialog::LazyDialog(QWidget* parent) : QDialog(parent) {}

LazyDialog::~LazyDialog() = default;

void LazyDialog::EnsureUi() {
    if (built_) return;
    built_ = true;
    // A caption given before the controls were made outlives the design's.
    const QString caption = windowTitle();
    BuildUi();
    if (!caption.isEmpty()) setWindowTitle(caption);
    // Taken out first: a step may give new steps, which then run at once.
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& [key, step] : waiting) step();
}

void LazyDialog::WhenUiBuilt(const std::string& key, std::function<void()> step) {
    if (built_) {
        step();
        return;
    }
    for (auto& [waitingKey, waitingStep] : waiting_) {
        if (waitingKey == key) {
            waitingStep = std::move(step);
            return;
        }
    }
    waiting_.emplace_back(key, std::move(step));
}

void LazyDialog::setVisible(bool visible) {
    if (visible) EnsureUi();
    QDialog::setVisible(visible);
}
