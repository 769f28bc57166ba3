// The web engine module: the only code of the program that links Qt
// WebEngine. Loaded on demand by the web view window.

#include <QWebEngineView>
#include <type_traits>

#include "web_engine_module.h"

namespace QtWebEngineCore {
// Qt WebEngine's own set-up (graphics interface, shared context), which it
// runs by itself only when it is linked into the program from the start.
// Exported by the library; the program has made the shared context before
// loading this module, so this only completes what is left. Calling it
// again changes nothing.
void initialize();
}  // namespace QtWebEngineCore

extern "C" Q_DECL_EXPORT QWidget* QuendelCreateWebView(QWidget* parent) {
    QtWebEngineCore::initialize();
    return new QWebEngineView(parent);
}

static_assert(std::is_same_v<decltype(&QuendelCreateWebView), CreateWebViewFunction>);
