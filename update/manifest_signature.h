// The checks that protect an installation: a detached Ed25519 signature over
// the manifest's bytes, and SHA-256 digests of the downloaded files. Pure
// functions over bytes; the cryptography is libsodium's, in the network
// module (net_module.h): both throw PlatformError when it is missing.

#pragma once

#include <string>

// True when `signature` is a valid detached Ed25519 signature of `message`
// under `publicKeyHex` (64 hex digits). The signature may be given as its 64
// raw bytes or as 128 hex digits (blanks and line ends around it ignored).
// A malformed key or signature gives false.
bool VerifyDetachedSignature(const std::string& message, const std::string& signature,
                             const std::string& publicKeyHex);

// The SHA-256 digest of `data` as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& data);

// Puts the SHA-256 digest of the file at `path` into `hex` (64 lower-case
// hex digits), reading it in pieces, so a file of any size takes a few
// hundred KB of memory. Returns false, with `hex` unchanged, when the file
// cannot be opened or read.
bool Sha256HexOfFile(const std::string& path, std::string& hex);

// True when `text` is 64 hex digits (case and blanks around it ignored).
bool IsDigestText(const std::string& text);

// True when `expected` names the digest `actualHex`: 64 hex digits, case
// ignored, blanks around it ignored. An empty `expected` never matches.
bool DigestMatches(const std::string& expected, const std::string& actualHex);
