// DownloadFile against a local server: progress, results, what is left on
// disk, and file errors.

#include "download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "error.h"
#include "net_module.h"
#include "test_http_server.h"
#include "test_services.h"

namespace {

class RecordingProgress : public DownloadProgress {
  public:
    void ShowProgress(const std::string& text) override {
        texts.push_back(text);
        shownAt.push_back(std::chrono::steady_clock::now());
    }
    void ProcessEvents(std::chrono::milliseconds wait) override {
        ++eventRounds;
        if (onEvents) onEvents();
        std::unique_lock lock(mutex);
        woken.wait_for(lock, wait, [this] { return wake; });
        wake = false;
    }
    void WakeUp() override {
        const std::lock_guard lock(mutex);
        wake = true;
        woken.notify_all();
    }
    void DownloadStateChanged(bool running) override { states.push_back(running); }

    std::vector<std::string> texts;
    std::vector<std::chrono::steady_clock::time_point> shownAt;
    std::vector<bool> states;
    int eventRounds = 0;
    std::function<void()> onEvents;

  private:
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
};

std::string Bytes(size_t n) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + i % 26);
    return data;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetDownloadProgress(&progress);
        SetUpdateSizeText("1KB");
        // Small limits, so that a stalled server fails the test quickly.
        SetDownloadLimits({2000, 1000, 1});
    }
    void TearDown() override {
        SetDownloadProgress(nullptr);
        SetDownloadLimits(DefaultDownloadLimits());
    }
    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }

    QTemporaryDir dir;
    TestServices services;
    TestHttpServer server;
    RecordingProgress progress;
};

TEST_F(DownloadTest, EveryReadCountsAndTheLastCountIsShownWithTheSizeText) {
    server.Serve("/a", Bytes(5000));
    server.Serve("/b", Bytes(10));
    const long before = DownloadCounter();

    ASSERT_TRUE(DownloadFile(server.Url("/a"), Path("a")));
    EXPECT_EQ(ReadAll(Path("a")), Bytes(5000));
    const long afterFirst = DownloadCounter();
    // Reads are at most 1024 bytes: at least five for 5000 bytes.
    EXPECT_GE(afterFirst - before, 5);
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts.back(), std::to_string(afterFirst) + "KB | 1KB");

    SetUpdateSizeText("350KB");
    ASSERT_TRUE(DownloadFile(server.Url("/b"), Path("b")));
    // The counter runs on across downloads; one read, one more.
    EXPECT_EQ(DownloadCounter(), afterFirst + 1);
    EXPECT_EQ(progress.texts.back(), std::to_string(DownloadCounter()) + "KB | 350KB");
    EXPECT_EQ(progress.states, (std::vector<bool>{true, false, true, false}));
}

// The progress text changes at a pace a person (and a screen reader) can
// follow, each time with the count of that moment, and the last count is
// always shown.
TEST_F(DownloadTest, ProgressIsShownAtAReadingPaceAndAtTheEnd) {
    TestRoute slow;
    slow.body = Bytes(12000);
    slow.mode = TestRoute::Mode::Slow;
    server.Set("/slow", slow);
    const long before = DownloadCounter();
    ASSERT_TRUE(DownloadFile(server.Url("/slow"), Path("t")));

    ASSERT_GE(progress.texts.size(), 2u);
    // Far fewer texts than reads: one per interval at most.
    EXPECT_LT(progress.texts.size(), static_cast<size_t>(DownloadCounter() - before));
    long last = before;
    for (size_t i = 0; i < progress.texts.size(); ++i) {
        const long count = std::stol(progress.texts[i]);
        EXPECT_GT(count, last);
        EXPECT_EQ(progress.texts[i], std::to_string(count) + "KB | 1KB");
        last = count;
        if (i > 0 && i + 1 < progress.texts.size()) {
            EXPECT_GE(progress.shownAt[i] - progress.shownAt[i - 1], kProgressInterval);
        }
    }
    EXPECT_EQ(last, DownloadCounter());
    // The caller's events ran throughout.
    EXPECT_GE(progress.eventRounds, static_cast<int>(progress.texts.size()));
}

TEST_F(DownloadTest, AsksTheServerNeverACache) {
    server.Serve("/m", "x");
    ASSERT_TRUE(DownloadFile(server.Url("/m"), Path("m")));
    const std::vector<TestRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].headers.at("Pragma"), "no-cache");
    EXPECT_EQ(requests[0].headers.at("User-Agent"), "Update");
}

TEST_F(DownloadTest, ZeroBytesGiveAnEmptyFileAndNoRead) {
    server.Serve("/empty", "");
    WriteAll(Path("t"), "old");
    const long before = DownloadCounter();
    ASSERT_TRUE(DownloadFile(server.Url("/empty"), Path("t")));
    EXPECT_EQ(ReadAll(Path("t")), "");
    EXPECT_EQ(DownloadCounter(), before);
    EXPECT_TRUE(progress.texts.empty());
}

TEST_F(DownloadTest, SlowServerStillDelivers) {
    TestRoute slow;
    slow.body = Bytes(3000);
    slow.mode = TestRoute::Mode::Slow;
    server.Set("/slow", slow);
    ASSERT_TRUE(DownloadFile(server.Url("/slow"), Path("t")));
    EXPECT_EQ(ReadAll(Path("t")), Bytes(3000));
}

// Every way a download can fail: false, the earlier file untouched, no
// temporary file left behind.
TEST_F(DownloadTest, FailuresKeepTheEarlierFile) {
    TestRoute notFound;
    notFound.status = 404;
    notFound.body = "missing";
    TestRoute serverError;
    serverError.status = 500;
    serverError.body = "broken";
    TestRoute stall;
    stall.body = Bytes(50000);
    stall.mode = TestRoute::Mode::Stall;
    TestRoute truncated;
    truncated.body = Bytes(50000);
    truncated.mode = TestRoute::Mode::Truncated;
    server.Set("/404", notFound);
    server.Set("/500", serverError);
    server.Set("/stall", stall);
    server.Set("/truncated", truncated);

    // A port nobody listens on: bind one, note it, let it go.
    std::string deadAddress;
    {
        TestHttpServer gone;
        deadAddress = gone.Url("/x");
    }

    const struct {
        const char* name;
        std::string address;
    } cases[] = {
        {"unknown path", server.Url("/nothing")},
        {"404", server.Url("/404")},
        {"500", server.Url("/500")},
        {"stalled", server.Url("/stall")},
        {"truncated", server.Url("/truncated")},
        {"empty address", ""},
        {"malformed address", "kein Ort"},
        {"other protocol", "file:///etc/hostname"},
        {"no server", deadAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("t"), "earlier");
        EXPECT_FALSE(DownloadFile(c.address, Path("t")));
        EXPECT_EQ(ReadAll(Path("t")), "earlier");
        EXPECT_EQ(FilesIn(dir.path().toStdString()), std::vector<std::string>{"t"});
        EXPECT_FALSE(DownloadRunning());
    }
}

TEST_F(DownloadTest, CancelStopsItAsAFailureThatLeavesNothing) {
    TestRoute stall;
    stall.body = Bytes(50000);
    stall.mode = TestRoute::Mode::Stall;
    server.Set("/stall", stall);
    // Without the cancel the stall would hold the download for 30 s.
    SetDownloadLimits(DefaultDownloadLimits());
    WriteAll(Path("t"), "earlier");
    progress.onEvents = [] { CancelDownload(); };
    EXPECT_FALSE(DownloadFile(server.Url("/stall"), Path("t")));
    EXPECT_TRUE(LastDownloadCancelled());
    EXPECT_EQ(ReadAll(Path("t")), "earlier");
    EXPECT_EQ(FilesIn(dir.path().toStdString()), std::vector<std::string>{"t"});

    // A cancel outside a download stops nothing later.
    progress.onEvents = nullptr;
    CancelDownload();
    server.Serve("/m", "x");
    EXPECT_TRUE(DownloadFile(server.Url("/m"), Path("t")));
    EXPECT_FALSE(LastDownloadCancelled());
}

TEST_F(DownloadTest, BodyPastTheLimitRaisesTheFileErrorAndLeavesNothing) {
    TestRoute endless;
    endless.body = Bytes(4096);
    endless.mode = TestRoute::Mode::Endless;
    server.Set("/endless", endless);
    server.Serve("/exact", Bytes(kMaxManifestBytes));
    server.Serve("/over", Bytes(kMaxManifestBytes + 1));

    EXPECT_TRUE(DownloadFile(server.Url("/exact"), Path("exact"), kMaxManifestBytes));
    for (const char* path : {"/over", "/endless"}) {
        SCOPED_TRACE(path);
        WriteAll(Path("t"), "earlier");
        try {
            DownloadFile(server.Url(path), Path("t"), kMaxManifestBytes);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), kTooLargeText);
        }
        EXPECT_EQ(ReadAll(Path("t")), "earlier");
        EXPECT_EQ(FilesIn(dir.path().toStdString()), (std::vector<std::string>{"exact", "t"}));
        EXPECT_FALSE(DownloadRunning());
    }
}

TEST_F(DownloadTest, ReplacesTheFileOfTheSameNameInAnyCase) {
    server.Serve("/m", "new");
    WriteAll(Path("Update.ini"), "old");
    ASSERT_TRUE(DownloadFile(server.Url("/m"), Path("update.ini")));
    EXPECT_EQ(FilesIn(dir.path().toStdString()), std::vector<std::string>{"Update.ini"});
    EXPECT_EQ(ReadAll(Path("Update.ini")), "new");
}

TEST_F(DownloadTest, TargetThatCannotBeCreatedRaisesTheFileError) {
    server.Serve("/m", "data");
    try {
        DownloadFile(server.Url("/m"), Path("LNG/engl.lng"));
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Ung\xFCltiger Dateiname");
    }
    EXPECT_FALSE(DownloadRunning());

    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    std::filesystem::create_directory(Path("ro"));
    std::filesystem::permissions(
        Path("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    try {
        DownloadFile(server.Url("/m"), Path("ro/file"));
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "Dateizugriff verweigert");
    }
}

TEST(FileErrorTextTest, GermanTextsOfTheCommonErrors) {
    EXPECT_EQ(FileErrorText(ENOENT), "Ung\xFCltiger Dateiname");
    EXPECT_EQ(FileErrorText(EACCES), "Dateizugriff verweigert");
    EXPECT_EQ(FileErrorText(EROFS), "Dateizugriff verweigert");
    EXPECT_EQ(FileErrorText(ENOSPC), "Festplatte voll");
}

TEST_F(DownloadTest, NoSecondDownloadWhileOneRuns) {
    server.Serve("/outer", Bytes(3000));
    server.Serve("/inner", "x");
    int refused = 0, attempts = 0;
    progress.onEvents = [&] {
        if (attempts++ > 0) return;
        EXPECT_TRUE(DownloadRunning());
        refused += !DownloadFile(server.Url("/inner"), Path("inner"));
    };
    ASSERT_TRUE(DownloadFile(server.Url("/outer"), Path("outer")));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(server.RequestCount("/inner"), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("inner")));
    // Once it ended, downloads work again.
    EXPECT_TRUE(DownloadFile(server.Url("/inner"), Path("inner")));
}

TEST_F(DownloadTest, GoesThroughTheProxyOfTheEnvironment) {
    // The test server stands in for a proxy: it is asked for the full
    // address of a host that does not exist.
    server.Serve("http://quendel-update.invalid/quendel/update.ini", "by proxy");
    ::setenv("http_proxy", server.Url("").c_str(), 1);
    const bool ok = DownloadFile("http://quendel-update.invalid/quendel/update.ini", Path("p"));
    ::unsetenv("http_proxy");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadAll(Path("p")), "by proxy");
}

}  // namespace

// libcurl and libsodium come from the network module beside the executable;
// without it, downloads and checks fail with an error naming the module.
TEST(NetModuleTest, MissingOrForeignModuleRaisesAnErrorNamingIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string missing = dir.path().toStdString() + "/quendel-net.so";
    const std::string foreign = dir.path().toStdString() + "/foreign.so";
    std::filesystem::copy_file("/proc/self/exe", foreign);  // a program, no module
    // The file system's UTF-8 name appears in the system's Windows-1252 text.
    const std::string umlauts = dir.path().toStdString() + "/Gr\303\274\303\237e.so";
    const struct {
        std::string path, shown;
    } cases[] = {{missing, missing},
                 {foreign, foreign},
                 {umlauts, dir.path().toStdString() + "/Gr\374\337e.so"}};
    for (const auto& c : cases) {
        try {
            LoadNetModule(c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const PlatformError& e) {
            EXPECT_NE(std::string(e.what()).find(c.shown), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(
        NetModulePath(),
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/quendel-net.so")
        << "looked for beside the executable";
}

// A server that sends steadily, above the low speed, but too slowly for
// the size limit: the download ends when its total time is up, as a failure
// that leaves nothing behind.
TEST_F(DownloadTest, ATricklingServerIsGivenUpAfterTheTotalTime) {
    TestRoute slow;
    slow.body = Bytes(1000000);  // 25 s at the slow route's pace
    slow.mode = TestRoute::Mode::Slow;
    server.Set("/slow", slow);
    DownloadLimits limits{2000, 1000, 1};
    limits.totalBaseMs = 500;
    limits.minAverageBytes = 1 << 30;
    SetDownloadLimits(limits);
    WriteAll(Path("t"), "earlier");
    EXPECT_FALSE(DownloadFile(server.Url("/slow"), Path("t")));
    EXPECT_FALSE(LastDownloadCancelled());
    EXPECT_EQ(ReadAll(Path("t")), "earlier");
    EXPECT_EQ(FilesIn(dir.path().toStdString()), std::vector<std::string>{"t"});
}

TEST(DownloadLimitsTest, TheTotalTimeFitsTheSizeLimit) {
    using std::chrono::milliseconds;
    const DownloadLimits limits = DefaultDownloadLimits();
    // A minute and a second per 16 KiB: 61 s for the manifest, 69 minutes
    // for an update file (as the README says).
    EXPECT_EQ(TotalTimeLimit(limits, kMaxManifestBytes), milliseconds(61000));
    EXPECT_EQ(TotalTimeLimit(limits, kMaxUpdateFileBytes), milliseconds((60 + 4096) * 1000));
}
