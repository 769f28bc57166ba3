// The application's style with one change: the menu bar's overflow button
// gets its picture only when it is first drawn. The style would otherwise
// read that picture while the main window is built, and reading any picture
// file makes Qt load every image format plugin (and the SVG and JPEG
// libraries) at start-up, although the fixed-size window never shows the
// button. Everything else is the style's own.

#pragma once

#include <QProxyStyle>

class LazyIconStyle : public QProxyStyle {
    Q_OBJECT

  public:
    // Wraps a new instance of the style named `key` (QStyleFactory).
    explicit LazyIconStyle(const QString& key);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Makes it the application's style, wrapping the style in use; once.
    static void Install();
};
