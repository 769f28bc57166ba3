// Finding the prefixes with ICQ accounts in a home holding 30 prefixes whose
// user.reg is a 20 MB hive written by Wine (ten each as ~/.wine-N, Bottles
// bottles and ~/Games folders), against counting the account keys of the
// same files with grep, in rounds that take turns (the goal: at most 1.2
// times grep's time, memory flat in the number and size of hives). The
// files are in the page cache after the first round, as they are for a user
// who has just used them. Wall and CPU time are both given: on a busy
// machine the wall time is mostly waiting for a core.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

std::string g_files;  // every user.reg, quoted for the shell

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// User and system time of this process, or of its finished children.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    Prepare();
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(g_home)) {
        if (entry.path().filename() != "user.reg") continue;
        g_files += " '" + entry.path().string() + "'";
        ++files;
    }
    if (files != kPrefixes) {
        std::fprintf(stderr, "%d hives, not %d\n", files, kPrefixes);
        return 1;
    }
    // The counts go to a file: with its output on /dev/null, GNU grep stops
    // reading each file at its first match, which is near the start here.
    const std::string grep =
        "grep -c 'NewOwners\\\\\\\\[0-9]'" + g_files + " >'" + g_home + "/counts'";
    PrefixSearchPlaces places;
    places.home = g_home;
    const long before = PeakKilobytes();
    std::vector<double> search, counted, searchCpu, countedCpu;
    for (int round = 0; round <= rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        double cpu = CpuSeconds(RUSAGE_SELF);
        const size_t found = FindWinePrefixes(places).size();
        const double s = Seconds(start);
        const double sCpu = CpuSeconds(RUSAGE_SELF) - cpu;
        start = std::chrono::steady_clock::now();
        cpu = CpuSeconds(RUSAGE_CHILDREN);
        if (std::system(grep.c_str()) != 0) std::fprintf(stderr, "grep failed\n");
        const double g = Seconds(start);
        const double gCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
        if (found != kPrefixes) {
            std::fprintf(stderr, "found %zu prefixes, not %d\n", found, kPrefixes);
            return 1;
        }
        if (round == 0) continue;  // fills the page cache
        search.push_back(s);
        counted.push_back(g);
        searchCpu.push_back(sCpu);
        countedCpu.push_back(gCpu);
    }
    const double s = Median(search), g = Median(counted);
    const double sCpu = Median(searchCpu), gCpu = Median(countedCpu);
    std::printf("%d prefixes of 20 MB, %d rounds (median)\n", kPrefixes, rounds);
    std::printf("FindWinePrefixes : %7.1f ms wall %7.1f ms CPU\n", s * 1000, sCpu * 1000);
    std::printf("grep -c          : %7.1f ms wall %7.1f ms CPU\n", g * 1000, gCpu * 1000);
    std::printf("ratio            : %7.2fx wall %6.2fx CPU (goal <= 1.2)\n", s / g, sCpu / gCpu);
    std::printf("peak RSS         : %7.1f MB before the search, %.1f MB after (%+.1f MB)\n",
                double(before) / 1024, double(PeakKilobytes()) / 1024,
                double(PeakKilobytes() - before) / 1024);
    fs::remove_all(g_home);
    return 0;
}
