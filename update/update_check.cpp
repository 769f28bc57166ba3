#include "update_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "build_config.h"
#include "download.h"
#include "error.h"
#include "file_system.h"
#include "ini_file.h"
#include "manifest_signature.h"
#include "program_dir.h"
#include "services.h"

namespace {

const char* const kSection = "Update";

std::string& ManifestAddressStorage() {
    static std::string address = QUENDEL_MANIFEST_URL;
    return address;
}

std::string& PublicKeyStorage() {
    static std::string key = QUENDEL_UPDATE_PUBLIC_KEY;
    return key;
}

// Files downloaded for a hand-over under temporary names; whatever was not
// put in place is deleted when the hand-over ends, however it ends.
class StagedFiles {
  public:
    ~StagedFiles() {
        for (const std::string& path : paths_) Services().files->DeleteFile(path);
    }
    void Add(const std::string& path) { paths_.push_back(path); }
    void Forget(const std::string& path) { std::erase(paths_, path); }

  private:
    std::vector<std::string> paths_;
};

// Gives execute permission to whoever may read the file.
void MakeExecutable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;
    const mode_t mode = info.st_mode | ((info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    ::chmod(path.c_str(), mode);
}

}  // namespace

const std::string& ProgramVersion() {
    static const std::string version = QUENDEL_PROGRAM_VERSION;
    return version;
}

const std::string& ManifestAddress() {
    return ManifestAddressStorage();
}
void SetManifestAddress(const std::string& address) {
    ManifestAddressStorage() = address;
}

const std::string& UpdatePublicKey() {
    return PublicKeyStorage();
}
void SetUpdatePublicKey(const std::string& hexKey) {
    PublicKeyStorage() = hexKey;
}

std::string ManifestPath() {
    return JoinPath(ProgramDir(), "update.ini");
}

bool UpdateCheck::Fetch() {
    const std::string path = ManifestPath();
    if (!DownloadFile(ManifestAddress(), path, kMaxManifestBytes)) return false;

    // The signature covers the bytes as they came from the server, before
    // "#02" changes the file.
    bool isSigned = false;
    if (!UpdatePublicKey().empty()) {
        std::string manifest;
        Services().files->ReadFile(path, manifest);
        const std::string signaturePath = path + ".sig";
        std::string signature;
        bool fetched = false;
        try {
            fetched = DownloadFile(ManifestAddress() + ".sig", signaturePath, kMaxManifestBytes) &&
                      Services().files->ReadFile(signaturePath, signature);
        } catch (...) {
            Services().files->DeleteFile(signaturePath);
            throw;
        }
        Services().files->DeleteFile(signaturePath);
        // A check the user cancelled fails as a whole.
        if (LastDownloadCancelled()) return false;
        isSigned = fetched && VerifyDetachedSignature(manifest, signature, UpdatePublicKey());
    }

    TIniFile ini(path);
    std::string version = ini.ReadString(kSection, "#01", "1.2");
    Files files;
    files.sizeText = ini.ReadString(kSection, "#05", "???KB");
    if (isSigned) {
        files.program = ini.ReadString(kSection, "#03", "");
        files.updater = ini.ReadString(kSection, "#04", "");
        files.language = ini.ReadString(kSection, "#06", "");
        files.programSha = ini.ReadString(kSection, "#07", "");
        files.updaterSha = ini.ReadString(kSection, "#08", "");
        files.languageSha = ini.ReadString(kSection, "#09", "");
    }
    ini.WriteString(kSection, "#02", JoinPath(ProgramDir(), ProgramFileName()));
    ini.Free();

    availableVersion_ = std::move(version);
    signed_ = isSigned;
    files_ = std::move(files);
    return true;
}

bool UpdateCheck::Offered() const {
    return availableVersion_ != ProgramVersion();
}

HandOverResult UpdateCheck::HandOver() {
    SetUpdateSizeText(files_.sizeText);
    if (IsPackagedCopy()) {
        // The update is the package manager's job. Nothing is left to do
        // at exit either, so closing does not ask about this update again.
        exitCheckAllowed_ = false;
        return HandOverResult::PackageManager;
    }
    // An update that cannot be verified now will not be at exit either: the
    // closing sequence does not offer it again.
    const auto refuse = [this] {
        exitCheckAllowed_ = false;
        return HandOverResult::NotVerified;
    };
    if (!signed_) return refuse();

    struct Item {
        const std::string& address;
        const std::string& digest;
        std::string target;
        std::string staged;
    };
    std::vector<Item> items = {
        {files_.program, files_.programSha, JoinPath(ProgramDir(), "ICQ-Quendel.tmp"), {}},
        {files_.updater, files_.updaterSha, JoinPath(ProgramDir(), "updater.exe"), {}},
        {files_.language, files_.languageSha, JoinPath(ProgramDir(), "LNG/engl.lng"), {}},
    };
    // A file the manifest names no digest for can never be checked.
    for (const Item& item : items) {
        if (!IsDigestText(item.digest)) return refuse();
    }

    StagedFiles staged;
    for (Item& item : items) {
        item.target = Services().files->Resolve(item.target);
        item.staged = item.target + ".new";
        staged.Add(item.staged);
        if (!DownloadFile(item.address, item.staged, kMaxUpdateFileBytes)) return refuse();
        std::string data;
        if (!Services().files->ReadFile(item.staged, data) ||
            !DigestMatches(item.digest, Sha256Hex(data))) {
            return refuse();
        }
    }

    // Every file arrived and is the one the signed manifest names.
    for (const Item& item : items) {
        if (std::rename(item.staged.c_str(), item.target.c_str()) != 0) {
            throw PlatformError(FileErrorText(errno));
        }
        staged.Forget(item.staged);
    }
    const std::string updater = items[1].target;
    MakeExecutable(updater);
    Services().shell->StartProgram(updater);
    exitCheckAllowed_ = false;
    Services().process->Exit(0);
    return HandOverResult::Started;
}
