// The contract between the update code and the network module (quendel-net,
// built beside the executable and loaded on the first download or signature
// check), so that starting the program loads neither libcurl nor libsodium
// nor the libraries they pull in.

#pragma once

#include <cstddef>
#include <string>

// Name of the module without suffix, relative to the executable's folder.
inline constexpr const char* kNetModuleName = "quendel-net";
// The module's one export: `const NetFunctions* QuendelNetEntry()`.
inline constexpr const char* kNetEntrySymbol = "QuendelNetEntry";
// Raised whenever NetFunctions changes; a module of another version is refused.
inline constexpr int kNetModuleVersion = 2;

// One HTTP(S) transfer. The body goes to `write` piece by piece; `idle` is
// called at least every 50 ms while the transfer runs. Both run on the
// thread that called `fetch`.
struct NetFetchRequest {
    const char* address = nullptr;
    long connectTimeoutMs = 0;
    long lowSpeedBytes = 0;
    long lowSpeedSeconds = 0;
    void* user = nullptr;
    // False stops the transfer (the piece could not be stored).
    bool (*write)(void* user, const char* data, size_t size) = nullptr;
    // False stops the transfer (the user cancelled it).
    bool (*idle)(void* user) = nullptr;
};

struct NetFunctions {
    int version;
    // True when the transfer ran to its end; `status` is the HTTP status
    // (0 when none arrived).
    bool (*fetch)(const NetFetchRequest* request, long* status);
    // True when `signature` (64 bytes) is a valid detached Ed25519 signature
    // of the message under `key` (32 bytes).
    bool (*verifyDetached)(const unsigned char* message, size_t size,
                           const unsigned char* signature, const unsigned char* key);
    // The SHA-256 digest (32 bytes) of the data.
    void (*sha256)(const unsigned char* data, size_t size, unsigned char* digest);
    // The SHA-256 digest (32 bytes) of the data `read` puts into `buffer`
    // piece by piece (at most `size` bytes a call) until it gives 0, so
    // that data of any length is hashed in a fixed amount of memory. False
    // when `read` gives a negative count (the data could not be read).
    bool (*sha256Pieces)(void* user, long (*read)(void* user, unsigned char* buffer, size_t size),
                         unsigned char* digest);
};

// The module's functions, loaded from the executable's folder on first use.
// Throws PlatformError naming the module when it is missing or unusable.
const NetFunctions& Net();

// Loads the module at `path` (no caching). Throws PlatformError naming the
// file when it is missing, is no such module or has another version.
const NetFunctions& LoadNetModule(const std::string& path);

// Where Net() looks for the module.
std::string NetModulePath();
