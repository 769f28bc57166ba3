// Loading, saving and reopening a large current-user hive of a Wine prefix,
// against a durable copy of the same file (dd conv=fsync) in the same run,
// and the process's peak memory while the hive is loaded.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "file_system.h"
#include "registry_store.h"
#include "services.h"
#include "wine_live.h"
#include "wine_registry.h"

namespace {

// The benchmarks share one temporary folder: main has Prepare unpack the hive into it and
// MeasureMemory load it once, and only then does the library run the registered functions, in the
// order they stand here. That order matters, because a save changes the hive that later benchmarks
// load, and one file benchmark works in the folder another has filled. Read32 and Apply32 put a
// RegistryStore over whichever backend they are given, so the same reads and writes run against a
// prefix's files and against a running Wine.
std::string g_dir;
std::string g_hive;
// Sizes in units of 1024 bytes, set once before the benchmarks run and reported by
// BM_PeakMemoryWhileLoaded.
long g_fileKb = 0;
long g_rssBeforeKb = 0;
long g_peakLoadedKb = 0;

// Takes the number behind a field of this process's status. The name must include its colon and
// start the line; atol then skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives
// 5120. A field that is not found gives -1.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

void Prepare() {
    char tmpl[] = "/tmp/quendel-registry-bench-XXXXXX";
    g_dir = ::mkdtemp(tmpl);
    g_hive = g_dir + "/user.reg";
    // The fixtures path is a string literal put in by the build, so it joins the neighbouring
    // literals before the hive's path is added.
    const std::string cmd = "xz -dc '" QUENDEL_FIXTURES "/large-user.reg.xz' > '" + g_hive + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot decompress the large hive\n");
        std::exit(1);
    }
    struct stat st;
    ::stat(g_hive.c_str(), &st);
    g_fileKb = long(st.st_size / 1024);
}

// Peak memory of loading the hive, measured before anything else runs.
void MeasureMemory() {
    // Resident memory now against the high-water mark afterwards: the mark never falls during the
    // process's life, so a benchmark run earlier would leave its own peak in the figure.
    g_rssBeforeKb = StatusKb("VmRSS:");
    auto registry = std::make_unique<WineRegistry>(g_dir);
    registry->KeyExists(RegRoot::CurrentUser, "");  // the whole hive
    g_peakLoadedKb = StatusKb("VmHWM:");
}

// The copying is done by a child process, so the wall-clock column is the one to compare; the CPU
// column counts this process alone. The time includes starting the shell and dd.
void BM_DurableCopy_dd(benchmark::State& state) {
    const std::string cmd =
        "dd if='" + g_hive + "' of='" + g_dir + "/copy.reg' bs=1M conv=fsync status=none";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("dd failed");
    }
}
BENCHMARK(BM_DurableCopy_dd)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Reading one key: only the keys of its program are indexed.
void BM_LoadHive(benchmark::State& state) {
    for (auto _ : state) {
        // A new registry each round, so that no parsed hive is carried over from the round before.
        WineRegistry registry(g_dir);
        benchmark::DoNotOptimize(registry.KeyExists(RegRoot::CurrentUser, "Software\\Wine"));
    }
}
BENCHMARK(BM_LoadHive)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The whole hive indexed, as a save needs it.
void BM_LoadWholeHive(benchmark::State& state) {
    for (auto _ : state) {
        WineRegistry registry(g_dir);
        benchmark::DoNotOptimize(registry.KeyExists(RegRoot::CurrentUser, ""));
    }
}
BENCHMARK(BM_LoadWholeHive)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveAfterOneChange(benchmark::State& state) {
    WineRegistry registry(g_dir);
    uint32_t n = 0;
    for (auto _ : state) {
        // Opening the session and parsing the file written by the previous round stay outside the
        // timing; what is timed is the Apply alone.
        state.PauseTiming();
        registry.BeginSession();
        registry.Hive(RegRoot::CurrentUser)
            ->KeyExists({});  // our previous save, parsed outside the timing
        // The counter goes up before its four bytes are copied, so the rounds write 1, 2, 3 and so
        // on: each differs from the one before and there is a real change to save. The length of 4
        // must be given, since the bytes contain zeros.
        RegChange change{
            RegRoot::CurrentUser, "Software\\Quendel\\Bench", std::string("On"),
            RegValue{regtype::Dword, std::string(reinterpret_cast<const char*>(&++n), 4)}};
        state.ResumeTiming();
        registry.Apply({change});
    }
}
BENCHMARK(BM_SaveAfterOneChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The real file service, counting whole-file reads: a parse that is reused
// reads nothing.
class CountingReads : public FileSystem {
  public:
    // The overrides hand their calls on to real_ unchanged, so the registry works on real files;
    // the count is the sole addition.
    std::string Resolve(const std::string& path) override { return real_->Resolve(path); }
    std::vector<std::string> List(const std::string& dir, const std::string& pattern,
                                  bool filesOnly) override {
        return real_->List(dir, pattern, filesOnly);
    }
    bool Exists(const std::string& path) override { return real_->Exists(path); }
    bool CreateDir(const std::string& path) override { return real_->CreateDir(path); }
    bool DeleteFile(const std::string& path) override { return real_->DeleteFile(path); }
    bool RenameFile(const std::string& from, const std::string& to) override {
        return real_->RenameFile(from, to);
    }
    bool LinkFile(const std::string& from, const std::string& to) override {
        return real_->LinkFile(from, to);
    }
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        return real_->ReplaceFile(from, to);
    }
    FileKind KindOf(const std::string& path) override { return real_->KindOf(path); }
    std::unique_ptr<OpenFile> OpenForReading(const std::string& path) override {
        return real_->OpenForReading(path);
    }
    using FileSystem::ReadFile;
    // Only this overload counts. OpenForReading and ReadFileStart pass through uncounted, so a
    // load moved over to them would no longer show in the number.
    bool ReadFile(const std::string& path, std::string& data, size_t maxBytes) override {
        ++reads;
        return real_->ReadFile(path, data, maxBytes);
    }
    bool ReadFileStart(const std::string& path, std::string& data, size_t bytes) override {
        return real_->ReadFileStart(path, data, bytes);
    }
    bool Stage(const std::string& path, const std::string& data, Staged& staged,
               std::string& error) override {
        return real_->Stage(path, data, staged, error);
    }
    bool Commit(const Staged& staged, std::string& error) override {
        return real_->Commit(staged, error);
    }
    void Discard(const Staged& staged) override { real_->Discard(staged); }
    int reads = 0;

  private:
    std::shared_ptr<FileSystem> real_ = MakeLocalFileSystem();
};

void BM_ReopenUnchanged(benchmark::State& state) {
    auto files = std::make_shared<CountingReads>();
    // Put in place before the registry exists, so that its first load already goes through the
    // counter.
    Services().files = files;
    WineRegistry registry(g_dir);
    // Parses the hive once outside the timing; this is the one read the check after the loop
    // expects.
    registry.KeyExists(RegRoot::CurrentUser, "Software");
    for (auto _ : state) {
        registry.BeginSession();
        benchmark::DoNotOptimize(registry.KeyExists(RegRoot::CurrentUser, "Software\\Wine"));
    }
    // However many rounds ran, the count must still be 1. A count of 0 fails as well, so a counter
    // that saw nothing does not pass for a reused parse.
    if (files->reads != 1) state.SkipWithError("the hive was parsed again");
    // Without this the benchmarks that follow would keep running through the counting service.
    ResetServices();
}
BENCHMARK(BM_ReopenUnchanged)->Unit(benchmark::kMicrosecond);

// Times nothing: the empty loop is there because the library needs its iterations run, and one is
// enough. The results are the counters, taken from MeasureMemory.
void BM_PeakMemoryWhileLoaded(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.counters["file_MB"] = double(g_fileKb) / 1024;
    state.counters["rss_before_MB"] = double(g_rssBeforeKb) / 1024;
    state.counters["peak_loaded_MB"] = double(g_peakLoadedKb) / 1024;
    // The growth caused by loading, not the whole peak, over the file's size. With 10,240 KB
    // before, a peak of 112,640 KB and a file of 51,200 KB it is 102,400 / 51,200 = 2.0.
    state.counters["peak_over_file"] = double(g_peakLoadedKb - g_rssBeforeKb) / double(g_fileKb);
}
BENCHMARK(BM_PeakMemoryWhileLoaded)->Iterations(1);

// The reads of the program's start: ICQ's version from the local machine's
// hive (1.7 MB, mapped, keys indexed as asked for) and the accounts and the
// status list from the current user's, on a fresh registry each time.
void BM_StartupReads_Fixtures(benchmark::State& state) {
    const std::string dir = g_dir + "/startup";
    std::system(("mkdir -p '" + dir +
                 "' && cp '" QUENDEL_FIXTURES "/user.reg' '" QUENDEL_FIXTURES "/system.reg' '" +
                 dir + "/'")
                    .c_str());
    for (auto _ : state) {
        WineRegistry registry(dir);
        registry.BeginSession();
        // The registry lives on the stack, so the shared pointer gets a deleter that does nothing.
        // The store is declared after it and is therefore destroyed first.
        RegistryStore store(std::shared_ptr<RegistryBackend>(&registry, [](RegistryBackend*) {}));
        store.SetRootKey(RegRoot::LocalMachine);
        if (!store.OpenKeyReadOnly("\\software\\mirabilis\\icq\\DefaultPrefs"))
            state.SkipWithError("no version");
        benchmark::DoNotOptimize(store.ReadString("ICQLite Version"));
        store.SetRootKey(RegRoot::CurrentUser);
        if (store.OpenKeyReadOnly("\\Software\\Mirabilis\\ICQ\\NewOwners")) {
            benchmark::DoNotOptimize(store.GetKeyNames());
        }
        for (int n = 1; n <= 32; ++n) {
            // Entries without a key are passed over, so a list with fewer than 32 entries is still
            // a valid run.
            if (!store.OpenKeyReadOnly(
                    "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\" +
                    std::to_string(n))) {
                continue;
            }
            benchmark::DoNotOptimize(store.ReadString("Description"));
        }
        store.Free();
    }
}
BENCHMARK(BM_StartupReads_Fixtures)->Unit(benchmark::kMicrosecond);

// 32 status entries read and applied as the program does it, through the
// files of a prefix and, when QUENDEL_BENCH_LIVE_PREFIX names a prefix
// whose wineserver runs, through that Wine.
const std::string kList = "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\";

void Read32(RegistryBackend& backend) {
    backend.BeginSession();
    RegistryStore store(std::shared_ptr<RegistryBackend>(&backend, [](RegistryBackend*) {}));
    for (int n = 1; n <= 32; ++n) {
        if (!store.OpenKeyReadOnly(kList + std::to_string(n))) continue;
        benchmark::DoNotOptimize(store.GetDataInfo("Name"));
        benchmark::DoNotOptimize(store.ReadString("Description"));
        // The type is asked first, so that ReadInteger is called only for a value that is present
        // as an integer.
        if (store.GetDataInfo("On").type == RegDataType::Integer)
            benchmark::DoNotOptimize(store.ReadInteger("On"));
    }
    store.Free();
}

// The round goes into both texts and into On, which alternates between 0 and 1, so consecutive
// rounds write different data; LineNumber stays the same. Callers use 0 for preparation and count
// timed rounds from 1.
void Apply32(RegistryBackend& backend, int round) {
    backend.BeginSession();
    RegistryStore store(std::shared_ptr<RegistryBackend>(&backend, [](RegistryBackend*) {}));
    for (int n = 1; n <= 32; ++n) {
        // The second argument asks for a missing key to be created. Nothing in this file catches
        // the exception, so a failure ends the whole run.
        if (!store.OpenKey(kList + std::to_string(n), true))
            throw std::runtime_error("cannot open");
        store.WriteString("Name", "Eintrag " + std::to_string(n) + " / " + std::to_string(round));
        // The byte FC is u-umlaut in Windows-1252. The literal is split behind it because the c
        // that follows is a hex digit and would be read as part of the escape.
        store.WriteString("Description",
                          "Bin gleich zur\xFC"
                          "ck\r\nRunde " +
                              std::to_string(round));
        store.WriteInteger("On", round % 2);
        store.WriteInteger("LineNumber", n);
    }
    store.Free();
}

// Unset and set but empty both give an empty string, which the callers take as no live prefix and
// skip before looking for a server.
std::string LivePrefix() {
    const char* p = std::getenv("QUENDEL_BENCH_LIVE_PREFIX");
    return p ? p : "";
}

void BM_Read32Entries_Files(benchmark::State& state) {
    const std::string dir = g_dir + "/small";
    // The library may call this function several times while it settles the iteration count; each
    // call starts again from a fresh copy of the fixture.
    std::system(
        ("mkdir -p '" + dir + "' && cp '" QUENDEL_FIXTURES "/user.reg' '" + dir + "/user.reg'")
            .c_str());
    WineRegistry files(dir);
    // Makes sure that all 32 entries exist, so that no read in the loop is skipped.
    Apply32(files, 0);
    for (auto _ : state) Read32(files);
}
BENCHMARK(BM_Read32Entries_Files)->Unit(benchmark::kMillisecond);

void BM_Apply32Entries_Files(benchmark::State& state) {
    const std::string dir = g_dir + "/small";
    // No copy is made here: the folder is the one BM_Read32Entries_Files filled, so that benchmark
    // has to run first.
    WineRegistry files(dir);
    int round = 0;
    for (auto _ : state) Apply32(files, ++round);
}
BENCHMARK(BM_Apply32Entries_Files)->Unit(benchmark::kMillisecond);

// Writes before it reads: the entries of account 123456 in the named prefix are overwritten and
// not put back, so the variable should name a prefix where that does no harm.
void BM_Read32Entries_RunningWine(benchmark::State& state) {
    if (LivePrefix().empty() || !FindWineServer(LivePrefix())) {
        state.SkipWithError("no running wineserver (QUENDEL_BENCH_LIVE_PREFIX)");
        return;
    }
    // The agent is started before the timing, as on the program's first
    // read; each iteration is one switch of the account.
    const auto live = MakeWinePrefixRegistry(LivePrefix());
    Apply32(*live, 0);
    for (auto _ : state) Read32(*live);
}
BENCHMARK(BM_Read32Entries_RunningWine)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Apply32Entries_RunningWine(benchmark::State& state) {
    if (LivePrefix().empty() || !FindWineServer(LivePrefix())) {
        state.SkipWithError("no running wineserver (QUENDEL_BENCH_LIVE_PREFIX)");
        return;
    }
    const auto live = MakeWinePrefixRegistry(LivePrefix());
    // An untimed read first, so that the start of the agent does not fall into the first apply.
    Read32(*live);
    int round = 0;
    for (auto _ : state) Apply32(*live, ++round);
}
BENCHMARK(BM_Apply32Entries_RunningWine)->Unit(benchmark::kMillisecond)->Iterations(5);

// The program's first registry read with a server running: the agent is
// started with the server's wine, then the 32 entries are read.
void BM_FirstRead32_RunningWine(benchmark::State& state) {
    if (LivePrefix().empty() || !FindWineServer(LivePrefix())) {
        state.SkipWithError("no running wineserver (QUENDEL_BENCH_LIVE_PREFIX)");
        return;
    }
    for (auto _ : state) {
        // The backend is a temporary that lives until the end of this statement, so both its
        // making and its destruction are timed in each round.
        Read32(*MakeWinePrefixRegistry(LivePrefix()));
    }
}
BENCHMARK(BM_FirstRead32_RunningWine)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // The hive must be unpacked before it can be measured, and measured before any benchmark
    // raises the peak.
    Prepare();
    MeasureMemory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
