// The network module: HTTP(S) transfers through libcurl, Ed25519 signature
// checks and SHA-256 digests through libsodium. Only this module links
// them; the program loads it on first use (net_module.h).

#include <curl/curl.h>
#include <sodium.h>

#include "net_module.h"

namespace {

// Lives on the stack of Fetch while libcurl holds a pointer to it; the handle is cleaned up before
// Fetch returns.
struct Transfer {
    const NetFetchRequest* request;
};

// libcurl takes any return value other than the size it offered as a failed write, so a piece
// counts as stored whole or not at all.
size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    const NetFetchRequest& request = *static_cast<Transfer*>(user)->request;
    const size_t total = size * count;
    return request.write(request.user, data, total) ? total : 0;  // 0: CURLE_WRITE_ERROR
}

// How long the transfer waits on the network before it asks `idle` again.
constexpr int kIdleIntervalMs = 50;

bool Fetch(const NetFetchRequest* request, long* status) {
    // Runs once per process, on the first transfer. A failure is remembered too: later calls then
    // return false with status 0.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    *status = 0;
    if (!initialised) return false;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    // libcurl does not copy this list, so it is freed only after the easy handle is gone.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");

    Transfer transfer{request};
    curl_easy_setopt(curl, CURLOPT_URL, request->address);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects get the same restriction as the first address, so a server cannot send the
    // transfer on to a local file or another protocol.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Update");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Transfers run on a thread beside the GUI; without this libcurl may use signals for timeouts,
    // which affect the whole process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request->connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request->lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request->lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 16384L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    // The multi interface waits on the network at most kIdleIntervalMs at a
    // time, so that a cancel is seen at once also while a server stalls.
    CURLM* multi = curl_multi_init();
    // Stands for failure until a finished transfer reports its own result, so leaving the loop
    // early through a multi error never counts as success.
    CURLcode code = CURLE_FAILED_INIT;
    if (multi && curl_multi_add_handle(multi, curl) == CURLM_OK) {
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            // No running transfer means it ended, well or badly; curl_multi_perform itself does
            // not tell which. The result comes from the message queue.
            if (running == 0) {
                int left = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                    if (message->msg == CURLMSG_DONE) code = message->data.result;
                }
                break;
            }
            // Asked once per round, before the wait. A null `idle` means the transfer cannot be
            // stopped this way.
            if (request->idle && !request->idle(request->user)) {
                code = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, kIdleIntervalMs, nullptr) != CURLM_OK) break;
        }
        curl_multi_remove_handle(multi, curl);
    }
    if (multi) curl_multi_cleanup(multi);
    // Must come before the handle is cleaned up. An HTTP error is no transfer error here: a 404
    // whose body arrived gives true with status 404, so the caller has to check the status as
    // well.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return code == CURLE_OK;
}

bool EnsureSodium() {
    // sodium_init gives 0 the first time, 1 when it was already initialised and -1 on failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool VerifyDetached(const unsigned char* message, size_t size, const unsigned char* signature,
                    const unsigned char* key) {
    static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);
    // Without a working library no signature counts as valid.
    if (!EnsureSodium()) return false;
    return crypto_sign_verify_detached(signature, message, size, key) == 0;
}

void Sha256(const unsigned char* data, size_t size, unsigned char* digest) {
    static_assert(crypto_hash_sha256_BYTES == 32);
    EnsureSodium();
    crypto_hash_sha256(digest, data, size);
}

bool Sha256Pieces(void* user, long (*read)(void* user, unsigned char* buffer, size_t size),
                  unsigned char* digest) {
    EnsureSodium();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char buffer[65536];
    for (;;) {
        const long n = read(user, buffer, sizeof buffer);
        // Leaves `digest` unwritten, so the caller must not use it after false.
        if (n < 0) return false;
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(n));
    }
    // Reached only after a count of 0. Data that end at once give the digest of empty input, not
    // an error.
    crypto_hash_sha256_final(&state, digest);
    return true;
}

// The values are matched by position, so their order must follow the members of NetFunctions.
// LoadNetModule refuses the table if the version differs or a function is null.
const NetFunctions kFunctions{kNetModuleVersion, Fetch, VerifyDetached, Sha256, Sha256Pieces};

}  // namespace

// C linkage keeps the name unmangled, so the loader can find it by the text in kNetEntrySymbol.
// The table is static and stays valid as long as the module is loaded.
extern "C" __attribute__((visibility("default"))) const NetFunctions* QuendelNetEntry() {
    return &kFunctions;
}
