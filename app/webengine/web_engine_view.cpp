// The web engine module: the only code of the program that links Qt
// WebEngine. Loaded on demand by the web view window.

#include <QWebEngineView>
#include <type_traits>

#include "web_engine_module.h"

extern "C" Q_DECL_EXPORT QWidget* QuendelCreateWebView(QWidget* parent) {
    return new QWebEngineView(parent);
}

static_assert(std::is_same_v<decltype(&QuendelCreateWebView), CreateWebViewFunction>);
