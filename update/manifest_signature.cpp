#include "manifest_signature.h"

#include <sodium.h>

#include <cctype>

namespace {

void EnsureSodium() {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Decodes exactly `size` bytes of hex digits; false for anything else.
bool FromHex(const std::string& hex, unsigned char* out, size_t size) {
    if (hex.size() != size * 2) return false;
    size_t written = 0;
    if (sodium_hex2bin(out, size, hex.data(), hex.size(), nullptr, &written, nullptr) != 0) {
        return false;
    }
    return written == size;
}

}  // namespace

bool VerifyDetachedSignature(const std::string& message, const std::string& signature,
                             const std::string& publicKeyHex) {
    EnsureSodium();
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    if (!FromHex(Trimmed(publicKeyHex), key, sizeof key)) return false;

    unsigned char sig[crypto_sign_BYTES];
    if (signature.size() == crypto_sign_BYTES) {
        std::copy(signature.begin(), signature.end(), sig);
    } else if (!FromHex(Trimmed(signature), sig, sizeof sig)) {
        return false;
    }
    return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key) == 0;
}

std::string Sha256Hex(const std::string& data) {
    EnsureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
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
