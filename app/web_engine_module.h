// The contract between the program and the web engine module
// (quendel-webengine, built beside the executable and loaded on demand).

#pragma once

class QWidget;

// Name of the module without suffix, relative to the executable's folder.
inline constexpr const char* kWebEngineModuleName = "quendel-webengine";

// The module's one export: creates a browser view (a QWebEngineView) as a
// child of `parent`. The program drives it through Qt's meta-object system:
// property "url" to navigate, property "title", signal loadFinished(bool).
using CreateWebViewFunction = QWidget* (*)(QWidget* parent);
inline constexpr const char* kCreateWebViewSymbol = "QuendelCreateWebView";
