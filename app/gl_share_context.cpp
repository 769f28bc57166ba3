// Asks Qt for the shared OpenGL context only when the web engine can be loaded.

#include "gl_share_context.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// QtGui keeps the shared context behind these two exports; QtWebEngine and
// the application attribute use the same pair.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

void PrepareSharedGlContext() {
    if (qt_gl_global_share_context() != nullptr) return;
    // Owned by the application object: it goes when the application does.
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
