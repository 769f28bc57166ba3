// The web view: its caption rules, the licence address, and a real page
// from a local server in the real browser view, which is loaded only then.

#include "web_view.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QOpenGLContext>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "main_window.h"
#include "program_dir.h"
#include "qt_text.h"
#include "test_http_server.h"
#include "wait_until.h"

namespace {

bool WebEngineLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

std::string Caption(const QWidget& w) {
    return FromQString(w.windowTitle());
}

TEST(WebViewTest, OkResetsTheCaptionTheCloseBoxKeepsIt) {
    TForm6 form6;
    EXPECT_EQ(form6.objectName(), "Form6");
    EXPECT_EQ(Caption(form6), "Vi");

    form6.setWindowTitle(QStringLiteral("Lizenz..."));
    form6.show();
    form6.close();  // the close box
    EXPECT_TRUE(form6.isHidden());
    EXPECT_EQ(Caption(form6), "Lizenz...");

    form6.show();
    form6.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(form6.isHidden());
    EXPECT_EQ(Caption(form6), "Update");
    // Nothing of this needed the browser.
    EXPECT_EQ(form6.EngineView(), nullptr);
    EXPECT_FALSE(WebEngineLoaded());
}

// Before any test that navigates: the browser must not be loaded yet when
// the tests run in one process.
TEST(WebViewTest, ShowsAPageFromTheServer) {
    TestHttpServer server;
    TestRoute page;
    page.body = "<html><head><title>Quendel Testseite</title></head><body>Hallo</body></html>";
    page.contentType = "text/html";
    server.Set("/seite.html", page);

    TForm6 form6;
    EXPECT_FALSE(WebEngineLoaded());
    // No OpenGL until the browser is needed; then the shared context it
    // draws through exists.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    form6.show();
    form6.Navigate(server.Url("/seite.html"));
    QWidget* view = form6.EngineView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WebEngineLoaded());
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    EXPECT_TRUE(form6.findChild<QWidget*>(QStringLiteral("WebBrowser1"))->isAncestorOf(view));

    QSignalSpy finished(view, SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }, 60000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(WaitUntil(
        [&] { return view->property("title").toString() == QStringLiteral("Quendel Testseite"); },
        60000));
    EXPECT_EQ(server.RequestCount("/seite.html"), 1);
}

// The licence command sets "Lizenz..."; how the window was closed decides
// the caption under which the update dialog's Info page appears next.
TEST(WebViewTest, InfoPageCaptionFollowsHowTheLicenceWasClosed) {
    TForm1 form1;
    TForm6 form6(&form1);
    ProgramWindows windows;
    windows.Set(kWebView, &form6);
    form1.SetWindows(windows);

    form1.Lizenz1Click();
    EXPECT_TRUE(form6.isVisible());
    EXPECT_EQ(Caption(form6), "Lizenz...");
    form6.close();  // the close box
    form1.ShowWebPage("about:blank");
    EXPECT_TRUE(form6.isVisible());
    EXPECT_EQ(Caption(form6), "Lizenz...");

    form6.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    form1.ShowWebPage("about:blank");
    EXPECT_EQ(Caption(form6), "Update");
}

TEST(WebViewTest, LicenceAddressIsTheShippedPage) {
    const std::string address = TForm6::LicenceAddress();
    EXPECT_EQ(address.rfind("file://", 0), 0u);
    EXPECT_NE(address.find("/licence.html"), std::string::npos);
}

}  // namespace
