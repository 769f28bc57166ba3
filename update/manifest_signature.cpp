// Checks the manifest's Ed25519 signature and the downloaded files' digests.

#include "manifest_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "net_module.h"

namespace {

// The casts keep bytes above 0x7F from reaching isspace as negative values, which would be
// undefined. Text of nothing but blanks leaves begin equal to end and gives an empty string.
std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Gives -1 for a character that is no hex digit, so callers test for a negative value before
// combining two digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes exactly `size` bytes of hex digits; false for anything else.
bool FromHex(const std::string& hex, unsigned char* out, size_t size) {
    // Checked first, because the loop below indexes two characters for each output byte without
    // looking at the length again.
    if (hex.size() != size * 2) return false;
    for (size_t i = 0; i < size; ++i) {
        const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // "a7" gives 10 * 16 + 7 = 167. A bad digit further on still returns false, with the bytes
        // before it already written to `out`.
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kDigestBytes = 32;

}  // namespace

bool VerifyDetachedSignature(const std::string& message, const std::string& signature,
                             const std::string& publicKeyHex) {
    unsigned char key[kKeyBytes];
    if (!FromHex(Trimmed(publicKeyHex), key, sizeof key)) return false;

    unsigned char sig[kSignatureBytes];
    // The length is tested before trimming: a raw signature may begin or end with a byte that
    // equals a blank, and trimming would cut it off. Hex text needs 128 digits, so it is not
    // mistaken for the raw form.
    if (signature.size() == kSignatureBytes) {
        std::copy(signature.begin(), signature.end(), sig);
    } else if (!FromHex(Trimmed(signature), sig, sizeof sig)) {
        return false;
    }
    return Net().verifyDetached(reinterpret_cast<const unsigned char*>(message.data()),
                                message.size(), sig, key);
}

namespace {

std::string HexOf(const unsigned char* digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(kDigestBytes * 2);
    for (size_t i = 0; i < kDigestBytes; ++i) {
        // The high half goes first, matching FromHex: byte 0xA7 gives digit 10, 'a', then digit 7.
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 15]);
    }
    return hex;
}

// The reader handed to sha256Pieces: a positive count is data, 0 the end of the file, a negative
// count an error. A read interrupted by a signal is repeated, since passing its -1 on would fail
// the whole digest.
long ReadPiece(void* user, unsigned char* buffer, size_t size) {
    const int fd = *static_cast<int*>(user);
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

}  // namespace

std::string Sha256Hex(const std::string& data) {
    unsigned char digest[kDigestBytes];
    Net().sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return HexOf(digest);
}

bool Sha256HexOfFile(const std::string& path, std::string& hex) {
    // Never waits: a pipe in place of the file is refused.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The open descriptor is examined, not the path, so the file that passes this test is the one
    // that gets read even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    unsigned char digest[kDigestBytes];
    const bool read = Net().sha256Pieces(&fd, ReadPiece, digest);
    ::close(fd);
    // `digest` is filled only when the reading reached the end of the file; on failure the
    // caller's `hex` must stay as it was.
    if (read) hex = HexOf(digest);
    return read;
}

bool IsDigestText(const std::string& text) {
    const std::string digest = Trimmed(text);
    if (digest.size() != 64) return false;
    for (char c : digest) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool DigestMatches(const std::string& expected, const std::string& actualHex) {
    // Both lengths are settled here, so the loop can index 64 characters in each string. The
    // comparison needs the trimmed copy, because IsDigestText also accepts text with blanks around
    // it.
    if (!IsDigestText(expected) || actualHex.size() != 64) return false;
    const std::string wanted = Trimmed(expected);
    for (size_t i = 0; i < 64; ++i) {
        if (std::tolower(static_cast<unsigned char>(wanted[i])) !=
            std::tolower(static_cast<unsigned char>(actualHex[i]))) {
            return false;
        }
    }
    return true;
}
