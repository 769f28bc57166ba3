// UpdateCheck: the update manifest and what is done with it, without any
// window. The update dialog (TForm5) holds one and shows its results.
//
// The manifest "update.ini" is fetched from ManifestAddress() into
// ProgramDir. When a public key is built in, the detached Ed25519 signature
// published at the manifest's address + ".sig" is fetched as well and
// checked over the manifest's exact bytes; only a signed manifest can lead
// to an installation, and only with files whose SHA-256 digests it names.

#pragma once

#include <string>

// The version text of this program ("1.2").
const std::string& ProgramVersion();

// The manifest's address (build setting; tests point it elsewhere).
const std::string& ManifestAddress();
void SetManifestAddress(const std::string& address);

// The Ed25519 public key (64 hex digits) that signs manifests; empty: no
// manifest counts as signed. Build setting; tests inject their own.
const std::string& UpdatePublicKey();
void SetUpdatePublicKey(const std::string& hexKey);

// Path of the manifest: ProgramDir + "/update.ini".
std::string ManifestPath();
// Path of the updater an update hands over to: ProgramDir +
// "/updater.exe". The start after a hand-over deletes it.
std::string UpdaterPath();

// What a hand-over did.
enum class HandOverResult {
    Started,         // files in place, updater started, process ending
    NotVerified,     // nothing replaced, nothing started
    PackageManager,  // a packaged copy: updates come from the package manager
};

class UpdateCheck {
  public:
    // The fetch shared by both checks. Downloads the manifest (and its
    // signature); on success sets AvailableVersion from "#01" (default
    // "1.2"), remembers whether the manifest was signed and the hand-over
    // values it names, all taken from the very bytes the signature was
    // checked over (read once, kept in memory), and writes those bytes with
    // "#02" (the running program file's path) back into the file. Returns false when the manifest
    // could not be fetched; then nothing changes. Throws PlatformError on a file error.
    bool Fetch();

    // An update is offered exactly when AvailableVersion differs from
    // ProgramVersion as text.
    bool Offered() const;

    const std::string& AvailableVersion() const { return availableVersion_; }
    bool ExitCheckAllowed() const { return exitCheckAllowed_; }
    // True when the last successful fetch brought a correctly signed manifest.
    bool Signed() const { return signed_; }

    // The hand-over: sets UpdateSizeText from "#05" (default "???KB"). A
    // packaged copy (IsPackagedCopy) stops there with PackageManager and
    // clears ExitCheckAllowed (the package manager brings the update). Then,
    // for a signed manifest, downloads the files named by "#03", "#04" and
    // "#06" to temporary names, and only when every one arrived and matches
    // its digest ("#07", "#08", "#09": lower-case hex SHA-256) moves them to
    // "ICQ-Quendel.tmp", "updater.exe" and "LNG/engl.lng" (all three or
    // none: the old files are put back when one cannot be replaced; the
    // digests are taken reading each file in pieces), makes the
    // updater executable, starts it, clears ExitCheckAllowed and ends the
    // process (Exit(0) as the last statement). Otherwise nothing is
    // replaced or started, ExitCheckAllowed is cleared (the closing sequence
    // offers no update it cannot install) and the result is NotVerified. A
    // file error (PlatformError with the German file error text) ends it
    // early, with no file replaced.
    HandOverResult HandOver();

  private:
    struct Files {
        std::string sizeText = "???KB";
        std::string program, updater, language;           // addresses
        std::string programSha, updaterSha, languageSha;  // digests
    };
    std::string availableVersion_;
    bool exitCheckAllowed_ = true;
    bool signed_ = false;
    Files files_;
};
