// DownloadFile of a 20 MB file from a local server, with the update
// dialog's progress label live (shown, offscreen) and without any progress,
// beside the curl command line fetching the same file; prints the ratio of
// the first two.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// Prints the usual table, then what the live label costs: the download
// with it against the same download without progress (goal: at most 1.2).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double with = Seconds("BM_DownloadFileWithLiveLabel");
        const double without = Seconds("BM_DownloadFileWithoutProgress");
        if (with > 0 && without > 0) {
            std::printf("live label / without progress: %.2fx (goal <= 1.2x)\n", with / without);
        }
    }

  private:
    // The time of the benchmark whose name begins so (its name goes on with
    // its settings); 0 when it did not run.
    double Seconds(const std::string& name) const {
        for (const auto& [runName, seconds] : seconds_) {
            if (runName.rfind(name, 0) == 0) return seconds;
        }
        return 0;
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
