// Peak memory of reading a large current-user hive: 1,000,000 account keys
// under ICQ's NewOwners key (57 MB), indexed whole as an apply indexes it,
// and the accounts listed, then a key created by an apply. The goal is a
// peak within 4 times the file.
// Usage: hive_memory [accounts, default 1000000]
//   g++ -std=c++20 -O2 -fPIC -Iregistry -Iplatform $(pkg-config --cflags Qt6Core)
//       bench/registry/hive_memory.cpp
//       registry/wine_hive.cpp registry/wine_reg_format.cpp
//       registry/wine_key_search.cpp platform/cp1252.cpp
//       $(pkg-config --libs Qt6Core) -o /tmp/hive_memory

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wine_hive.h"

namespace {

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const long accounts = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string text =
        "WINE REGISTRY Version 2\n;; All keys relative to "
        "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n";
    for (long n = 0; n < accounts; ++n) {
        text += "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\" + std::to_string(100000000 + n) +
                "] 1797303895\n";
    }
    const long before = PeakKilobytes();
    const double megabytes = double(text.size()) / (1 << 20);
    {
        WineHive hive(std::move(text));
        const WineHive::Path path = {u"Software", u"Mirabilis", u"ICQ", u"NewOwners"};
        const size_t count = hive.SubKeys(path).size();
        std::printf("%ld accounts, hive %.1f MB, %zu keys found\n", accounts, megabytes, count);
        std::printf("after reading: peak %.1f MB\n", double(PeakKilobytes()) / 1024);
        // An apply that creates a key, as the first apply to a new account's
        // list does.
        WineHive::Path entry = path;
        entry.insert(entry.end(), {u"100000001", u"CustomStatusList", u"1"});
        const auto written = hive.Apply(
            {{entry, std::u16string(u"On"), RegValue{regtype::Dword, std::string(4, '\1')}}}, 1);
        std::printf("applied: new text %.1f MB\n",
                    written ? double(written->size()) / (1 << 20) : 0.0);
    }
    const long peak = PeakKilobytes();
    std::printf("peak %.1f MB (%.1f x the file); before the hive %.1f MB\n", double(peak) / 1024,
                double(peak) / 1024 / megabytes, double(before) / 1024);
}
