// Peak memory and time of the running-Wine backend against a registry agent
// that answers with 16 MiB frames no Wine gives, through the stand-in agent
// of the tests (run by a fake "wine" while a pretended wineserver holds its
// lock):
//   keys      --list: NewOwners answered with 4,194,302 nameless subkeys
//   values    --import: each of the 32 entry keys answered with 1,398,101
//             nameless values (its values are read as the import reads them)
//   distinct  the same with a frame of 1,048,575 values of distinct names,
//             which a registry could give: the answers kept stay bounded
// Goal: a frame that cannot be right is the agent's error, and memory stays
// within a small multiple of the frame limit (16 MiB), not of the keys read.
// Usage: agent_reply_memory STANDIN_AGENT keys|values|distinct (the stand-in
// is the test target standin_agent; an optimised build of its own, as for
// hive_memory, gives the figures).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "agent_protocol.h"
#include "error.h"
#include "wine_live.h"

namespace {

long PeakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void Write(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::string U32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// A child process holding the server folder's lock, as a wineserver does.
pid_t HoldLock(const std::string& lockFile) {
    int ready[2];
    if (::pipe(ready) != 0) std::exit(3);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c;
    if (::read(ready[0], &c, 1) != 1) std::exit(3);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: agent_reply_memory STANDIN_AGENT keys|values|distinct\n");
        return 2;
    }
    const std::string standin = argv[1];
    const std::string what = argv[2];
    char pattern[] = "/tmp/agent-reply-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string prefix = root + "/prefix";
    ::mkdir(prefix.c_str(), 0755);
    ::mkdir((root + "/bin").c_str(), 0755);
    ::mkdir((root + "/tmp").c_str(), 0755);
    Write(prefix + "/user.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    Write(prefix + "/system.reg", "WINE REGISTRY Version 2\n\n#arch=win64\n");
    Write(prefix + "/wineserver", "bench-server\n");
    Write(root + "/quendel-agent64.exe", "MZ");
    struct stat st;
    ::stat(prefix.c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    const std::string serverDir = root + "/tmp/bench-server/" + name;
    ::mkdir((root + "/tmp/bench-server").c_str(), 0755);
    ::mkdir(serverDir.c_str(), 0755);
    ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);

    // The answer: 16 MiB of nameless subkeys, nameless values or values of
    // distinct two-unit names (each a DWORD-less string without data).
    const size_t frame = AGENT_MAX_FRAME;
    std::string body(1, '\0');
    std::string flag;
    if (what == "keys") {
        const uint32_t n = uint32_t((frame - 5) / 4);
        body += U32(n) + std::string(size_t(n) * 4, '\0');
        flag = "--list-keys-answer";
    } else {
        const bool distinct = what == "distinct";
        const uint32_t n = uint32_t((frame - 5) / (distinct ? 16 : 12));
        body += U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            if (distinct) {
                body += U32(2) + char('a' + i % 26) + char(0x40 + (i / 26) % 64) +
                        char(0x30 + i / 26 / 64 % 64) + char(0x4E + i / 26 / 64 / 64);
            } else {
                body += U32(0);
            }
            body += U32(1) + U32(0);
        }
        flag = "--list-values-answer";
    }
    Write(root + "/answer", body);
    body.clear();
    body.shrink_to_fit();
    Write(root + "/bin/wine",
          "#!/bin/sh\nexec \"" + standin + "\" " + flag + " \"" + root + "/answer\"\n");
    ::chmod((root + "/bin/wine").c_str(), 0755);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (root + "/bin:" + (path ? path : "")).c_str(), 1);
    const pid_t server = HoldLock(serverDir + "/lock");

    const long before = PeakMegabytes();
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    {
        WineLiveOptions options;
        options.agentDir = root;
        options.laterWait = std::chrono::seconds(120);
        const auto backend = MakeWinePrefixRegistry(prefix, options);
        RegistryBackend& registry = *backend;
        registry.BeginSession();
        try {
            if (what == "keys") {
                const auto names = registry.SubKeyNames(RegRoot::CurrentUser,
                                                        "Software\\Mirabilis\\ICQ\\NewOwners");
                outcome = std::to_string(names.size()) + " accounts listed";
            } else {
                int read = 0;
                for (int n = 1; n <= 32; ++n) {
                    registry.GetValue(RegRoot::CurrentUser,
                                      "Software\\Mirabilis\\ICQ\\NewOwners\\1\\CustomStatusList\\" +
                                          std::to_string(n),
                                      "Name");
                    ++read;
                }
                outcome = std::to_string(read) + " entry keys read";
            }
        } catch (const PlatformError& e) {
            outcome = std::string("error: ") + e.what();
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    if (std::system(("rm -rf '" + root + "'").c_str()) != 0)
        std::fprintf(stderr, "%s stays\n", root.c_str());
    std::printf("%s: %.1f s, peak %ld MB (%ld MB before), %s\n", what.c_str(), seconds,
                PeakMegabytes(), before, outcome.substr(0, 160).c_str());
    return 0;
}
