// The main window read through the accessibility bus, as a screen reader
// reads it, while the update check at start waits on a stalled server. Runs
// on a virtual X display with its own session bus (see CMakeLists.txt), so
// that Qt's AT-SPI bridge serves the window over D-Bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <thread>

#include "app_test_support.h"
#include "download.h"
#include "test_http_server.h"
#include "update_check.h"
#include "wait_until.h"

namespace {

// One accessible object on the bus: the connection that serves it and its path.
struct Accessible {
    QString service;
    QString path;
};

QList<Accessible> ChildrenOf(const QDBusConnection& bus, const Accessible& of, bool* ok) {
    QDBusMessage call = QDBusMessage::createMethodCall(of.service, of.path,
                                                       QStringLiteral("org.a11y.atspi.Accessible"),
                                                       QStringLiteral("GetChildren"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
    QList<Accessible> children;
    *ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    if (!*ok) return children;
    const QDBusArgument argument = reply.arguments().at(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        children.push_back({service, path.path()});
    }
    argument.endArray();
    return children;
}

QString NameOf(const QDBusConnection& bus, const Accessible& of, bool* ok) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        of.service, of.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 20000);
    *ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    return *ok ? reply.arguments().at(0).value<QDBusVariant>().variant().toString() : QString();
}

// The accessibility bus, as a screen reader finds it: its address comes
// from the session bus.
QDBusConnection AccessibilityBus() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
    return QDBusConnection::connectToBus(address.value(), QStringLiteral("screen-reader"));
}

// Our own application among those the registry lists, by process id.
bool FindOwnApplication(const QDBusConnection& bus, Accessible& application) {
    bool ok = false;
    const QList<Accessible> applications =
        ChildrenOf(bus,
                   {QStringLiteral("org.a11y.atspi.Registry"),
                    QStringLiteral("/org/a11y/atspi/accessible/root")},
                   &ok);
    for (const Accessible& candidate : applications) {
        const QDBusReply<uint> pid = bus.interface()->servicePid(candidate.service);
        if (pid.isValid() && pid.value() == uint(::getpid())) {
            application = candidate;
            return true;
        }
    }
    return false;
}

class AccessibilityBusTest : public ::testing::Test, public MainWindowFixture {
  protected:
    void SetUp() override {
        savedAddress_ = ManifestAddress();
        SetManifestAddress(server.Url("/quendel/update.ini"));
        // Update mode 1: check at start.
        WriteAll(programDir.path().toStdString() + "/Einst.ini", "[Einstellungen]\r\n#03=1\r\n");
        AddTwoAccounts(*registry);
        SetIcqVersion(*registry, "2050");
    }
    void TearDown() override { SetManifestAddress(savedAddress_); }

    TestHttpServer server;

  private:
    std::string savedAddress_;
};

// A screen reader reads the window while the check waits on a server that
// sent a few bytes and then nothing (it would hold the check for 30 s):
// every read is answered within 50 ms, as it is once the check has ended.
TEST_F(AccessibilityBusTest, WindowAnswersTheScreenReaderDuringAStalledCheck) {
    TestRoute stall;
    stall.body = "[Update]\r\n#01=1.3\r\n;" + std::string(3000, 'x');
    stall.mode = TestRoute::Mode::Stall;
    server.Set("/quendel/update.ini", stall);

    constexpr int kReads = 20;
    std::atomic<bool> checkRunning = false, readsDone = false, busFound = false;
    std::vector<qint64> during;  // microseconds per read, during the check
    std::vector<qint64> after;   // the same reads once the check has ended
    QString windowName;
    std::atomic<int> failedReads = 0;
    std::atomic<bool> readAfterCheck = false, afterDone = false;

    // The screen reader: a thread of its own with its own bus connection.
    std::thread reader([&] {
        const QDBusConnection bus = AccessibilityBus();
        Accessible application;
        QElapsedTimer waited;
        waited.start();
        while (!FindOwnApplication(bus, application) && waited.elapsed() < 20000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        bool ok = false;
        QList<Accessible> windows;
        while (waited.elapsed() < 20000) {
            windows = ChildrenOf(bus, application, &ok);
            if (ok && !windows.isEmpty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        busFound = !windows.isEmpty();
        if (!busFound) {
            readsDone = true;
            return;
        }
        const Accessible window = windows.front();
        const auto readTimes = [&](std::vector<qint64>& times) {
            for (int i = 0; i < kReads; ++i) {
                QElapsedTimer clock;
                clock.start();
                bool nameRead = false, childrenRead = false;
                windowName = NameOf(bus, window, &nameRead);
                ChildrenOf(bus, window, &childrenRead);
                times.push_back(clock.nsecsElapsed() / 1000);
                if (!nameRead || !childrenRead) ++failedReads;
            }
        };
        while (!checkRunning && waited.elapsed() < 30000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        readTimes(during);
        readsDone = true;
        while (!readAfterCheck && waited.elapsed() < 60000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        readTimes(after);
        afterDone = true;
    });

    bool stillRunningAfterReads = false;
    // From the events the check lets through: once the reads are done, the
    // user cancels the check.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (DownloadRunning()) checkRunning = true;
        if (readsDone && checkRunning && form5->isVisible()) {
            stillRunningAfterReads = DownloadRunning();
            watch.stop();
            form5->findChild<QPushButton*>("Button1")->click();
        }
    });
    watch.start();
    form1->show();
    const bool ended = WaitUntil([&] { return readsDone && !form1->StartUpPending(); }, 60000);
    readAfterCheck = true;
    WaitUntil([&] { return afterDone.load(); }, 60000);
    reader.join();

    ASSERT_TRUE(ended);
    ASSERT_TRUE(busFound) << "the window is not on the accessibility bus";
    EXPECT_EQ(failedReads, 0);
    EXPECT_EQ(windowName.toStdString(), form1->windowTitle().toStdString());
    // The reads came while the stalled check was waiting.
    EXPECT_TRUE(stillRunningAfterReads);
    ASSERT_EQ(during.size(), size_t(kReads));
    ASSERT_EQ(after.size(), size_t(kReads));
    const qint64 worstDuring = *std::max_element(during.begin(), during.end());
    const qint64 worstAfter = *std::max_element(after.begin(), after.end());
    std::printf("worst of %d reads: %lld us during the check, %lld us after it\n", kReads,
                static_cast<long long>(worstDuring), static_cast<long long>(worstAfter));
    EXPECT_LE(worstDuring, 50000);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A real display and the AT-SPI bridge, which serves screen readers only
    // when asked to or when the desktop says one runs.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
