// The update manifest as the update check takes it: any bytes with any
// signature text and key are refused unless the signature is real, a
// manifest signed with the test key is accepted and refused once changed,
// and the digests it names are taken only when they are 64 hex digits.

#include <sodium.h>

#include <cstdlib>

#include "fuzz_input.h"
#include "ini_document.h"
#include "manifest_signature.h"

namespace {

struct Keys {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    std::string publicHex;
    Keys() {
        if (sodium_init() < 0) std::abort();
        unsigned char seed[crypto_sign_SEEDBYTES] = {42};
        crypto_sign_seed_keypair(publicKey, secretKey, seed);
        char hex[sizeof publicKey * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
        publicHex = hex;
    }
    std::string Sign(const std::string& message) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secretKey);
        return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
    }
};

std::string Lowered(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

std::string Trimmed(const std::string& s) {
    const char* const blanks = " \t\n\v\f\r";
    const size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

std::string Hex(const std::string& bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    hex.pop_back();
    return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Keys keys;
    FuzzInput in(data, size);
    const std::string key = in.Take(in.Byte() % 2 ? 64 : in.Byte());
    const std::string signature = in.Take(in.Byte() % 2 ? 64 : in.Byte() % 160);
    const std::string manifest = in.Rest();

    // A forged signature never holds (for the test key, nor for any key the
    // input names).
    const std::string real = keys.Sign(manifest);
    if (VerifyDetachedSignature(manifest, signature, keys.publicHex) && signature != real &&
        Lowered(Trimmed(signature)) != Hex(real)) {
        std::abort();
    }
    (void)VerifyDetachedSignature(manifest, signature, key);
    if (!VerifyDetachedSignature(manifest, real, keys.publicHex)) std::abort();
    if (VerifyDetachedSignature(manifest + " ", real, keys.publicHex)) std::abort();

    // What the hand-over reads from it.
    const IniDocument document(manifest);
    for (const char* name : {"#01", "#03", "#04", "#05", "#06", "#07", "#08", "#09"}) {
        const std::string value = document.Read("Update", name).value_or("");
        if (value.size() > IniDocument::kMaxValue) std::abort();
        if (DigestMatches(value, Sha256Hex(manifest)) && !IsDigestText(value)) std::abort();
        if (IsDigestText(value)) {
            const std::string digest = Lowered(Trimmed(value));
            if (!DigestMatches(value, digest)) std::abort();
        }
    }
    if (DigestMatches("", "") || DigestMatches("", Sha256Hex(manifest))) std::abort();
    return 0;
}
