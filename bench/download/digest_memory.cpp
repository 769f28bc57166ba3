// Peak memory of taking the digest of a large downloaded file: in pieces
// from disk, and (for comparison) read whole into memory first.
// Usage: digest_memory pieces|whole [size in MB, default 1024]

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "file_system.h"
#include "manifest_signature.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "pieces";
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 1024;
    const std::string path = "/tmp/quendel-digest-memory.bin";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (long i = 0; i < megabytes; ++i) out << block;
    }
    std::string hex;
    if (mode == "whole") {
        std::string data;
        MakeLocalFileSystem()->ReadFile(path, data);
        hex = Sha256Hex(data);
    } else {
        Sha256HexOfFile(path, hex);
    }
    std::remove(path.c_str());
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %ld MB: digest %s, peak memory %ld KB\n", mode.c_str(), megabytes,
                hex.substr(0, 16).c_str(), usage.ru_maxrss);
}
