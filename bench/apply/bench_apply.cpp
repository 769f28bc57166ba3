// An apply of all 32 entries, and the backup that follows it, on a prefix
// whose current-user hive is the 20.8 MB large-user.reg, each started after
// a read of the account as the program does it; beside it a durable copy of
// the same hive with dd, the yardstick the apply is measured against.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "backup.h"
#include "icq_layout.h"
#include "profile_reader.h"
#include "profile_view.h"
#include "profile_writer.h"
#include "program_dir.h"
#include "registry_backend.h"
#include "registry_store.h"
#include "services.h"
#include "settings_file.h"
#include "status_file.h"
#include "status_table.h"
#include "wine_live.h"

namespace {

namespace fs = std::filesystem;

// Passes everything to the prefix's backend and counts the saves.
class CountingBackend : public RegistryBackend {
  public:
    explicit CountingBackend(std::shared_ptr<RegistryBackend> inner) : inner_(std::move(inner)) {}
    void BeginSession() override { inner_->BeginSession(); }
    bool KeyExists(RegRoot r, const std::string& p) override { return inner_->KeyExists(r, p); }
    std::vector<std::string> SubKeyNames(RegRoot r, const std::string& p) override {
        return inner_->SubKeyNames(r, p);
    }
    std::optional<RegValue> GetValue(RegRoot r, const std::string& p,
                                     const std::string& n) override {
        return inner_->GetValue(r, p, n);
    }
    bool CanWrite(RegRoot r) override { return inner_->CanWrite(r); }
    void CheckWrite(const RegChange& c) override { inner_->CheckWrite(c); }
    void Apply(const std::vector<RegChange>& changes) override {
        ++saves;
        inner_->Apply(changes);
    }
    int saves = 0;

  private:
    std::shared_ptr<RegistryBackend> inner_;
};

// A Wine prefix in a temporary folder holding the large hive, and a program
// folder for Einst.ini and the backups.
struct Prefix {
    QTemporaryDir dir;
    std::string prefix, programDir, hive;

    Prefix() {
        prefix = dir.path().toStdString() + "/prefix";
        programDir = dir.path().toStdString() + "/program";
        fs::create_directories(prefix);
        fs::create_directories(programDir);
        SetProgramDir(programDir);
        hive = prefix + "/user.reg";
        const std::string command =
            "xz -dc '" QUENDEL_FIXTURES "/large-user.reg.xz' > '" + hive + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        fs::copy_file(QUENDEL_FIXTURES "/system.reg", prefix + "/system.reg");
    }
};

Prefix& SharedPrefix() {
    static Prefix prefix;
    return prefix;
}

// Reads account 123456 as choosing it in the selector does.
void ReadAccount(const std::shared_ptr<RegistryBackend>& backend, MemoryStatusTable& table,
                 EntryState& state, std::string& statusListPath) {
    NoProfileView view;
    SettingsFile settings;
    RegistryStore registry(backend);
    statusListPath = AccountPathAt(registry, 0);
    ReadStatusList(statusListPath, registry, settings.UpdateMode(), table, state, view);
    registry.Free();
    settings.Free();
}

void BM_DurableCopyOfHive(benchmark::State& st) {
    Prefix& p = SharedPrefix();
    const std::string copy = p.dir.path().toStdString() + "/copy.reg";
    const std::string command =
        "dd if='" + p.hive + "' of='" + copy + "' bs=1M conv=fsync status=none";
    for (auto _ : st) {
        if (std::system(command.c_str()) != 0) st.SkipWithError("dd failed");
    }
    fs::remove(copy);
}
BENCHMARK(BM_DurableCopyOfHive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void ApplyBench(benchmark::State& st, bool withBackup) {
    Prefix& p = SharedPrefix();
    auto backend = std::make_shared<CountingBackend>(MakeWinePrefixRegistry(p.prefix));
    MemoryStatusTable table;
    EntryState state;
    std::string path;
    int round = 0;
    for (auto _ : st) {
        st.PauseTiming();
        ReadAccount(backend, table, state, path);
        // Each apply changes something, as a real one would.
        table.SetTitle(1, "Runde " + std::to_string(++round));
        table.SetEnabled(2, round % 2 == 0);
        st.ResumeTiming();
        if (ApplyStatusList(path, table, state, backend) != ApplyResult::Complete)
            st.SkipWithError("apply found no account");
        if (withBackup)
            MakeBackup(p.programDir,
                       [&](const std::string& file) { SaveStatusFile(file, table, state); });
    }
    st.counters["hive_saves_per_apply"] =
        static_cast<double>(backend->saves) / static_cast<double>(st.iterations());
}

void BM_ApplyAfterRead(benchmark::State& st) {
    ApplyBench(st, false);
}
void BM_ApplyAndBackupAfterRead(benchmark::State& st) {
    ApplyBench(st, true);
}
BENCHMARK(BM_ApplyAfterRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ApplyAndBackupAfterRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
