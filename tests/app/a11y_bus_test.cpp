// The main window read through the accessibility bus, as a screen reader
// reads it, while the update check at start waits on a stalled server. Runs
// on a virtual X display with its own session bus (see CMakeLists.txt), so
// that Qt's AT-SPI bridge serves the window over D-Bus.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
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
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app_test_support.h"
#include "download.h"
#include "registry_store.h"
#include "test_http_server.h"
#include "update_check.h"
#include "wait_until.h"
#include "wine_live.h"
#include "wine_server_stub.h"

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

// A screen reader on a thread of its own with its own bus connection: it
// finds the window, reads it kReads times (name and children, each read
// timed) once `during` is set, and as often again once `after` is set.
class ScreenReader {
  public:
    static constexpr int kReads = 20;

    ScreenReader() : thread_([this] { Run(); }) {}
    ~ScreenReader() { Join(); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Waits for the thread, which gives up on its own.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<bool> during = false, after = false;
    // The window was found on the bus (or the search gave up: not found).
    std::atomic<bool> searched = false, found = false;
    std::atomic<bool> duringDone = false, afterDone = false;
    std::atomic<int> failedReads = 0;
    std::vector<qint64> duringTimes;  // microseconds per read
    std::vector<qint64> afterTimes;
    QString windowName;

  private:
    void Run() {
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
        found = !windows.isEmpty();
        searched = true;
        if (!found) {
            duringDone = afterDone = true;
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
        while (!during && waited.elapsed() < 60000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        readTimes(duringTimes);
        duringDone = true;
        while (!after && waited.elapsed() < 90000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        readTimes(afterTimes);
        afterDone = true;
    }

    std::thread thread_;
};

qint64 Worst(const std::vector<qint64>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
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

    ScreenReader reader;

    bool stillRunningAfterReads = false;
    // From the events the check lets through: once the reads are done, the
    // user cancels the check.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (DownloadRunning()) reader.during = true;
        if (reader.duringDone && reader.during && form5->isVisible()) {
            stillRunningAfterReads = DownloadRunning();
            watch.stop();
            form5->findChild<QPushButton*>("Button1")->click();
        }
    });
    watch.start();
    form1->show();
    const bool ended =
        WaitUntil([&] { return reader.duringDone && !form1->StartUpPending(); }, 60000);
    reader.after = true;
    WaitUntil([&] { return reader.afterDone.load(); }, 60000);
    reader.Join();

    ASSERT_TRUE(ended);
    ASSERT_TRUE(reader.found) << "the window is not on the accessibility bus";
    EXPECT_EQ(reader.failedReads, 0);
    EXPECT_EQ(reader.windowName.toStdString(), form1->windowTitle().toStdString());
    // The reads came while the stalled check was waiting.
    EXPECT_TRUE(stillRunningAfterReads);
    ASSERT_EQ(reader.duringTimes.size(), size_t(ScreenReader::kReads));
    ASSERT_EQ(reader.afterTimes.size(), size_t(ScreenReader::kReads));
    std::printf("worst of %d reads: %lld us during the check, %lld us after it\n",
                ScreenReader::kReads, static_cast<long long>(Worst(reader.duringTimes)),
                static_cast<long long>(Worst(reader.afterTimes)));
    EXPECT_LE(Worst(reader.duringTimes), 50000);
}

// The prefix's Wine runs, and its registry agent answers its greeting and
// then nothing: while the window reads another account through it, a
// screen reader's reads are answered as quickly as afterwards, the window
// shows it is busy, and the agent's silence ends as the error it is.
class AgentStallTest : public ::testing::Test, public MainWindowFixture {
  protected:
    void SetUp() override {
        const std::string root = folder.path().toStdString();
        prefix = root + "/prefix";
        std::filesystem::create_directories(prefix);
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(root + "/agents");
        WriteAll(prefix + "/user.reg", ReadAll(FixturePath("user.reg")));
        WriteAll(prefix + "/system.reg", ReadAll(FixturePath("system.reg")));
        WriteAll(prefix + "/wineserver", "wine-test-server\n");
        serverDir = root + "/tmp/wine-test-server/" + WineServerFolderName(prefix);
        std::filesystem::create_directories(serverDir);
        // The agents only need to be there: "wine" runs the stand-in, which
        // answers the greeting (request 1) and never the next request.
        for (const char* agent : {"quendel-agent64.exe", "quendel-agent32.exe"}) {
            WriteAll(root + "/agents/" + agent, "MZ");
        }
        agentDir = root + "/agents";
        WriteAll(root + "/bin/wine", "#!/bin/sh\nexec \"" QUENDEL_STANDIN_AGENT "\" --hang-on 2\n");
        std::filesystem::permissions(root + "/bin/wine", std::filesystem::perms::owner_all);
        oldPath = qEnvironmentVariable("PATH").toStdString();
        ::setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
        ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        AddTwoAccounts(*registry);
        SetIcqVersion(*registry, "2050");
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("TMPDIR");
    }

    QTemporaryDir folder;
    std::string prefix, serverDir, agentDir, oldPath;
};

TEST_F(AgentStallTest, WindowAnswersTheScreenReaderWhileTheAgentIsSilent) {
    ScreenReader reader;
    Show();
    ASSERT_TRUE(WaitUntil([&] { return reader.searched.load(); }, 30000));
    ASSERT_TRUE(reader.found) << "the window is not on the accessibility bus";

    LockHolder server(serverDir + "/lock");
    ASSERT_TRUE(server.locked());
    WineLiveOptions options;
    options.agentDir = agentDir;
    options.laterWait = std::chrono::seconds(8);
    InstallRegistryBackend(MakeWinePrefixRegistry(prefix, options));

    bool busyAfterReads = false, selectorEnabled = true;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form1->RegistryBusy()) reader.during = true;
        if (reader.duringDone && reader.during) {
            busyAfterReads = form1->RegistryBusy();
            selectorEnabled = form1->findChild<QComboBox*>("NN")->isEnabled();
            watch.stop();
        }
    });
    watch.start();
    // The user picks the other account; the read asks the silent agent.
    auto* nn = form1->findChild<QComboBox*>("NN");
    nn->setCurrentIndex(1);
    emit nn->activated(1);
    reader.after = true;
    ASSERT_TRUE(WaitUntil([&] { return reader.afterDone.load(); }, 60000));
    reader.Join();

    EXPECT_EQ(reader.failedReads, 0);
    // The reads came while the read was waiting for the agent.
    EXPECT_TRUE(busyAfterReads);
    EXPECT_FALSE(selectorEnabled);
    ASSERT_EQ(reader.duringTimes.size(), size_t(ScreenReader::kReads));
    std::printf("worst of %d reads: %lld us while the agent was silent, %lld us after it\n",
                ScreenReader::kReads, static_cast<long long>(Worst(reader.duringTimes)),
                static_cast<long long>(Worst(reader.afterTimes)));
    EXPECT_LE(Worst(reader.duringTimes), 50000);
    // The silence is the agent's error, shown once the read has ended.
    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_NE(services.messages->shown[0].text.find("antwortet nicht"), std::string::npos)
        << services.messages->shown[0].text;
    EXPECT_FALSE(form1->RegistryBusy());
    EXPECT_TRUE(nn->isEnabled());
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
