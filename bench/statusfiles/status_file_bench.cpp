// Writing and reading a full status file, and one backup, as an apply or a
// load command does them (real file system, durable atomic writes).

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "backup.h"
#include "program_dir.h"
#include "status_file.h"

namespace {

// Gives every entry a title and a message of eight CRLF-ended lines: one with a leading blank and
// the entry's number, then seven alike with quotation marks.
MemoryStatusTable FullTable() {
    MemoryStatusTable table;
    for (int n = 1; n <= EntryCount; ++n) {
        table.SetTitle(n, "Titel " + std::to_string(n));
        std::string message = " Zeile 1 von Eintrag " + std::to_string(n) + "\r\n";
        for (int line = 2; line <= 8; ++line) message += "Noch eine Zeile mit \"Zitat\"\r\n";
        table.SetMessage(n, message);
    }
    return table;
}

void BM_SaveStatusFile(benchmark::State& state) {
    QTemporaryDir temp;
    // The folder lies in the system's temporary directory, so the figure depends on the file
    // system there. The first round creates the file, later ones replace it.
    const std::string path = JoinPath(temp.path().toStdString(), "liste.icq");
    const MemoryStatusTable table = FullTable();
    for (auto _ : state) SaveStatusFile(path, table, EntryState{});
}
BENCHMARK(BM_SaveStatusFile)->Unit(benchmark::kMillisecond);

void BM_LoadStatusFile(benchmark::State& state) {
    QTemporaryDir temp;
    const std::string path = JoinPath(temp.path().toStdString(), "liste.icq");
    // Saved once outside the timing; every round then loads this same file into the same table.
    SaveStatusFile(path, FullTable(), EntryState{});
    MemoryStatusTable table;
    for (auto _ : state) benchmark::DoNotOptimize(LoadStatusFile(path, table));
}
BENCHMARK(BM_LoadStatusFile)->Unit(benchmark::kMillisecond);

void BM_MakeBackup(benchmark::State& state) {
    QTemporaryDir temp;
    const std::string dir = temp.path().toStdString();
    const MemoryStatusTable table = FullTable();
    for (auto _ : state) {
        // MakeBackup chooses the path and the callback writes the file there, so the time covers
        // both. All rounds share one folder.
        MakeBackup(dir,
                   [&](const std::string& path) { SaveStatusFile(path, table, EntryState{}); });
    }
}
BENCHMARK(BM_MakeBackup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
