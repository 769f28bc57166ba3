// The INI part of loading a large status file: reading its bytes, then the
// 97 values a status file load reads (IniDocument, as the INI service holds
// it), for a Windows-1252, a UTF-16 and a UTF-8 file with byte-order mark.
// Needs only ini_document.cpp, cp1252.cpp and file_system_local.cpp, so it
// can be built with optimisation on its own (see the usage).
// Usage: large_ini_file [size in MB, default 100]
//   g++ -std=c++20 -O2 -Iplatform bench/ini/large_ini_file.cpp
//       platform/ini_document.cpp platform/cp1252.cpp
//       platform/file_system_local.cpp -o /tmp/large_ini_file

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cp1252.h"
#include "file_system.h"
#include "ini_document.h"

namespace {

// "[Statusdatei]" with "#01", a section of 100 MB of other keys, then the
// 32 entry sections.
std::string StatusText(size_t fillerBytes) {
    std::string text = "[Statusdatei]\r\n#01=1\r\n[Fremd]\r\n";
    for (size_t n = 0; text.size() < fillerBytes; ++n) {
        text +=
            "z" + std::to_string(n) + "=Ein Wert, den Quendel nicht liest, aber behalten muss\r\n";
    }
    for (int n = 1; n <= 32; ++n) {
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
    const std::string path = "/tmp/quendel-large-ini-file.icq";
    const std::string text = StatusText(megabytes << 20);
    const auto files = MakeLocalFileSystem();
    for (const char* encoding : {"Windows-1252", "UTF-16", "UTF-8"}) {
        std::ofstream(path, std::ios::binary) << Encoded(text, encoding);
        std::string bytes;
        auto start = std::chrono::steady_clock::now();
        files->ReadFile(path, bytes);
        const double read = Seconds(start);

        start = std::chrono::steady_clock::now();
        std::string data;
        files->ReadFile(path, data);
        const IniDocument document(std::move(data));
        size_t found = document.Read("Statusdatei", "#01") ? 1 : 0;
        for (int n = 1; n <= 32; ++n) {
            for (const char* key : {"a", "b", "c"}) {
                found += document.Read(std::to_string(n), key) ? 1 : 0;
            }
        }
        const double load = Seconds(start);
        std::printf("%-12s %5.1f MB: read %.3f s, load %.3f s (%.1f x read), %zu of 97 values\n",
                    encoding, double(bytes.size()) / (1 << 20), read, load, load / read, found);
    }
    std::remove(path.c_str());
}
