// A status file's worth of writes through the INI service (97 WriteString
// calls on one object, then Free) against one atomic, durable write of the
// same final bytes. Both create the file anew in every iteration.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <string>

#include "file_system.h"
#include "ini_file.h"
#include "services.h"

namespace {

// Writes 1 + 32 * 3 = 97 values through the given object, as the shared workload of both
// benchmarks. BM_IniStatusFileWrites times it directly, from constructing the TIniFile to Free.
// BM_OneAtomicWrite instead gets the resulting bytes once from FinalBytes, before its loop, and
// times only writing them out.
void WriteStatusFile(TIniFile& ini) {
    ini.WriteString("Statusdatei", "#01", "ICQQuendel-Statusdatei");
    for (int n = 1; n <= 32; ++n) {
        const std::string section = std::to_string(n);
        ini.WriteString(section, "a", "Status " + section);
        // The literal is split after \xFC because a hex escape takes in every hex digit that
        // follows, and the "c" of "ck" is one.
        ini.WriteString(section, "b",
                        "Bin gleich zur\xFC"
                        "ck, Eintrag " +
                            section + "\r\nZweite Zeile");
        // "0" for multiples of 3, so 10 of the 32 sections get it.
        ini.WriteString(section, "c", n % 3 ? "1" : "0");
    }
}

std::string FinalBytes(const std::string& dir) {
    const std::string path = dir + "/final.icq";
    TIniFile ini(path);
    WriteStatusFile(ini);
    ini.Free();
    std::string data;
    Services().files->ReadFile(path, data);
    return data;
}

void BM_IniStatusFileWrites(benchmark::State& state) {
    QTemporaryDir temp;
    const std::string path = temp.path().toStdString() + "/status.icq";
    for (auto _ : state) {
        // Deleting the old file stays out of the measured time; in the first iteration there is
        // none and unlink merely fails.
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        TIniFile ini(path);
        WriteStatusFile(ini);
        ini.Free();
    }
}
BENCHMARK(BM_IniStatusFileWrites)->Unit(benchmark::kMillisecond);

void BM_OneAtomicWrite(benchmark::State& state) {
    QTemporaryDir temp;
    const std::string dir = temp.path().toStdString();
    const std::string data = FinalBytes(dir);
    const std::string path = dir + "/status.icq";
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (!Services().files->WriteFileAtomic(path, data, error))
            state.SkipWithError(error.c_str());
    }
    // Reports the size of the file, to set the time against.
    state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_OneAtomicWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
