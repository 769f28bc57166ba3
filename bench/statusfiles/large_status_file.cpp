// Loading a 100 MB status file (the table's 97 values behind a large section
// of other keys) against only reading its bytes, for a Windows-1252, a
// UTF-16 and a UTF-8 file with byte-order mark. The load should take at most
// three times the read.
// Usage: large_status_file [size in MB, default 100]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cp1252.h"
#include "file_system.h"
#include "services.h"
#include "status_file.h"

namespace {

std::string StatusText(size_t fillerBytes) {
    std::string text = "[Statusdatei]\r\n#01=1\r\n[Fremd]\r\n";
    for (size_t n = 0; text.size() < fillerBytes; ++n) {
        text +=
            "z" + std::to_string(n) + "=Ein Wert, den Quendel nicht liest, aber behalten muss\r\n";
    }
    for (int n = 1; n <= EntryCount; ++n) {
        const std::string section = std::to_string(n);
        text += "[" + section + "]\r\na=Titel " + section + "\r\nb=Nachricht " + section +
                "\r\nc=1\r\n";
    }
    return text;
}

std::string Encoded(const std::string& text, const std::string& encoding) {
    if (encoding == "Windows-1252") return text;
    if (encoding == "UTF-8") return "\xEF\xBB\xBF" + text;  // ASCII only
    std::string out = "\xFF\xFE";
    for (char16_t u : Cp1252ToUtf16(text)) {
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const std::string path = "/tmp/quendel-large-status-file.icq";
    const std::string text = StatusText(megabytes << 20);
    for (const char* encoding : {"Windows-1252", "UTF-16", "UTF-8"}) {
        std::ofstream(path, std::ios::binary) << Encoded(text, encoding);
        std::string bytes;
        auto start = std::chrono::steady_clock::now();
        Services().files->ReadFile(path, bytes);
        const double read = Seconds(start);
        MemoryStatusTable table;
        start = std::chrono::steady_clock::now();
        const bool loaded = LoadStatusFile(path, table);
        const double load = Seconds(start);
        std::printf("%-12s %5.1f MB: read %.3f s, load %.3f s (%.1f x read)%s\n", encoding,
                    double(bytes.size()) / (1 << 20), read, load, load / read,
                    loaded && table.Title(32) == "Titel 32" ? "" : " NOT LOADED");
    }
    std::remove(path.c_str());
}
