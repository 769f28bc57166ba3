// DownloadFile of a 20 MB file from a local server, with the update
// dialog's progress label live (shown, offscreen), beside the curl command
// line fetching the same file.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include "download.h"
#include "program_dir.h"
#include "test_http_server.h"
#include "update_check.h"
#include "update_dialog.h"

extern char** environ;

namespace {

constexpr size_t kSize = 20 * 1024 * 1024;

struct Fixture {
    QTemporaryDir dir;
    TestHttpServer server;
    std::string url;
    std::string target;
    Fixture() {
        std::string body(kSize, '\0');
        for (size_t i = 0; i < kSize; ++i) body[i] = static_cast<char>(i * 131 % 251);
        server.Serve("/big", body);
        server.Serve("/quendel/update.ini", "[Update]\r\n#01=1.2\r\n");
        url = server.Url("/big");
        target = dir.path().toStdString() + "/big";
        SetProgramDir(dir.path().toStdString());
        SetManifestAddress(server.Url("/quendel/update.ini"));
        SetUpdatePublicKey("");
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_DownloadFileWithLiveLabel(benchmark::State& state) {
    Fixture& f = Shared();
    TForm5 form5;
    form5.show();  // its own check of the (small) manifest runs first
    for (int i = 0; i < 100 || DownloadRunning(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    for (auto _ : state) {
        if (!DownloadFile(f.url, f.target)) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_DownloadFileWithLiveLabel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same download with nobody watching: what the progress costs.
void BM_DownloadFileWithoutProgress(benchmark::State& state) {
    Fixture& f = Shared();
    DownloadProgress* saved = CurrentDownloadProgress();
    SetDownloadProgress(nullptr);
    for (auto _ : state) {
        if (!DownloadFile(f.url, f.target)) state.SkipWithError("download failed");
    }
    SetDownloadProgress(saved);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_DownloadFileWithoutProgress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CurlCommandLine(benchmark::State& state) {
    Fixture& f = Shared();
    std::string curl = "curl", silent = "-s", fail = "-f", out = "-o";
    for (auto _ : state) {
        char* argv[] = {curl.data(),     silent.data(), fail.data(), out.data(),
                        f.target.data(), f.url.data(),  nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("curl not found");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
