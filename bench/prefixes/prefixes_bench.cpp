// Finding the prefixes with ICQ accounts in a home holding 30 prefixes whose
// user.reg is a 20 MB hive written by Wine (ten each as ~/.wine-N, Bottles
// bottles and ~/Games folders). The files are in the page cache after the
// first run, as they are for a user who has just used them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "wine_prefixes.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPrefixes = 30;
std::string g_home;

void Prepare() {
    char tmpl[] = "/tmp/quendel-prefixes-bench-XXXXXX";
    g_home = ::mkdtemp(tmpl);
    const std::string hive = g_home + "/large-user.reg";
    const std::string cmd = "xz -dc '" QUENDEL_FIXTURES "/large-user.reg.xz' > '" + hive + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot decompress the large hive\n");
        std::exit(1);
    }
    for (int i = 0; i < kPrefixes; ++i) {
        const std::string n = std::to_string(i);
        const std::string prefix = i < 10   ? g_home + "/.wine-" + n
                                   : i < 20 ? g_home + "/.local/share/bottles/bottles/icq " + n
                                            : g_home + "/Games/icq-" + n;
        fs::create_directories(prefix);
        // Copies of their own, so that 600 MB are read, not one file 30 times.
        fs::copy_file(hive, prefix + "/user.reg");
        fs::copy_file(QUENDEL_FIXTURES "/system.reg", prefix + "/system.reg");
    }
    fs::remove(hive);
}

void BM_FindWinePrefixes(benchmark::State& state) {
    PrefixSearchPlaces places;
    places.home = g_home;
    size_t found = 0;
    for (auto _ : state) found = FindWinePrefixes(places).size();
    if (found != kPrefixes) state.SkipWithError("not every prefix was found");
    state.counters["prefixes"] = double(found);
}
BENCHMARK(BM_FindWinePrefixes)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    Prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(g_home);
    return 0;
}
