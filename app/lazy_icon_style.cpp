// The application's style, with the menu bar's overflow picture read on first draw.

#include "lazy_icon_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>

namespace {

// Asks the style for the real icon when it is first needed.
class DeferredIconEngine : public QIconEngine {
  public:
    DeferredIconEngine(const QStyle* style, QStyle::StandardPixmap which)
        : style_(style), which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Real().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Real().pixmap(size, mode, state);
    }
    // Asking for a size loads the picture just as drawing does, so code that measures this icon
    // early brings the plugin loading back.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Real().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Real().availableSizes(mode, state);
    }
    // The copy starts unloaded even if this engine has its icon, and asks the style again on its
    // own first use.
    QIconEngine* clone() const override { return new DeferredIconEngine(style_, which_); }

  private:
    const QIcon& Real() {
        if (!loaded_) {
            // Set before the style is asked, so an empty answer or a style already gone is kept
            // and not tried again.
            loaded_ = true;
            if (style_) real_ = style_->standardIcon(which_);
        }
        return real_;
    }

    // Goes null when the style is destroyed, since an icon may outlive it; an icon not yet loaded
    // then stays empty.
    QPointer<const QStyle> style_;
    QStyle::StandardPixmap which_;
    QIcon real_;
    bool loaded_ = false;
};

}  // namespace

LazyIconStyle::LazyIconStyle(const QString& key) : QProxyStyle(key) {}

QIcon LazyIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                  const QWidget* widget) const {
    if (standardIcon == SP_ToolBarHorizontalExtensionButton) {
        // The engine gets the base style, not this one: asking this one would return another
        // deferred icon, without end. QIcon owns the engine.
        return QIcon(new DeferredIconEngine(baseStyle(), standardIcon));
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void LazyIconStyle::Install() {
    if (qobject_cast<LazyIconStyle*>(QApplication::style())) return;
    // The old style is passed by name only, because setStyle deletes it.
    QApplication::setStyle(new LazyIconStyle(QApplication::style()->name()));
}
