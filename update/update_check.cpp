// Fetches and reads the update manifest, and hands a verified update over.

#include "update_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "build_config.h"
#include "download.h"
#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "ini_document.h"
#include "leftovers.h"
#include "manifest_signature.h"
#include "program_dir.h"
#include "qt_text.h"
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

std::string UpdaterPath() {
    return JoinPath(ProgramDir(), "updater.exe");
}

bool UpdateCheck::Fetch() {
    const std::string path = ManifestPath();
    if (!DownloadFile(ManifestAddress(), path, kMaxManifestBytes)) return false;

    // The manifest is read from disk once, right after its download; the
    // signature is checked over these bytes and every value is taken from
    // them, so a file changed on disk meanwhile (during the signature's
    // download, whose length the server decides) changes nothing.
    std::string manifest;
    Services().files->ReadFile(path, manifest);
    bool isSigned = false;
    if (!UpdatePublicKey().empty()) {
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

    IniDocument ini(std::move(manifest));
    const auto read = [&ini](const char* key, const char* defaultValue) {
        return ini.Read(kSection, key).value_or(defaultValue);
    };
    std::string version = read("#01", "1.2");
    Files files;
    files.sizeText = read("#05", "???KB");
    if (isSigned) {
        files.program = read("#03", "");
        files.updater = read("#04", "");
        files.language = read("#06", "");
        files.programSha = read("#07", "");
        files.updaterSha = read("#08", "");
        files.languageSha = read("#09", "");
    }
    // The file left for the updater is the manifest as verified, with
    // "#02" written into it.
    ini.Write(kSection, "#02", JoinPath(ProgramDir(), ProgramFileName()));
    std::string error;
    if (!Services().files->WriteFileAtomic(Services().files->Resolve(path), ini.Bytes(), error)) {
        throw PlatformError(
            WithGermanReason("In " + PathText(path) + " kann nicht geschrieben werden",
                             GermanErrorReasonForText(error)));
    }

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
        {files_.updater, files_.updaterSha, UpdaterPath(), {}},
        {files_.language, files_.languageSha, JoinPath(ProgramDir(), "LNG/engl.lng"), {}},
    };
    // A file the manifest names no digest for can never be checked.
    for (const Item& item : items) {
        if (!IsDigestText(item.digest)) return refuse();
    }

    StagedFiles staged;
    for (Item& item : items) {
        item.target = Services().files->Resolve(item.target);
        // Named as our temporary files are, so that one a killed hand-over
        // left behind is reclaimed when the folder is next written.
        item.staged = item.target + TemporaryMark() + "new";
        staged.Add(item.staged);
        if (!DownloadFile(item.address, item.staged, kMaxUpdateFileBytes)) return refuse();
        std::string digest;
        if (!Sha256HexOfFile(item.staged, digest) || !DigestMatches(item.digest, digest)) {
            return refuse();
        }
    }

    // Every file arrived and is the one the signed manifest names. All three
    // are put in place or none: each old file keeps a second name until the
    // last new one is in place, and is put back when one cannot be.
    FileSystem& files = *Services().files;
    std::vector<std::string> kept(items.size());  // second names of old files
    size_t placed = 0;
    int error = 0;
    for (; placed < items.size(); ++placed) {
        const Item& item = items[placed];
        errno = 0;
        if (files.Exists(item.target)) {
            const std::string keep = item.target + ".old";
            files.DeleteFile(keep);
            if (!files.LinkFile(item.target, keep) && !files.RenameFile(item.target, keep)) {
                error = errno;
                break;
            }
            kept[placed] = keep;
        }
        if (!files.ReplaceFile(item.staged, item.target)) {
            error = errno;
            // The old file is still in place unless it had to be renamed.
            if (!kept[placed].empty()) {
                if (files.Exists(item.target)) {
                    files.DeleteFile(kept[placed]);
                } else {
                    files.ReplaceFile(kept[placed], item.target);
                }
            }
            break;
        }
        staged.Forget(item.staged);
    }
    if (placed < items.size()) {
        for (size_t i = 0; i < placed; ++i) {
            // A new file with no old one before it is removed; an old one
            // that cannot be put back keeps its second name.
            if (kept[i].empty()) {
                files.DeleteFile(items[i].target);
            } else {
                files.ReplaceFile(kept[i], items[i].target);
            }
        }
        throw PlatformError(FileErrorText(error != 0 ? error : EIO));
    }
    for (const std::string& keep : kept) {
        if (!keep.empty()) files.DeleteFile(keep);
    }
    const std::string updater = items[1].target;
    MakeExecutable(updater);
    Services().shell->StartProgram(updater);
    exitCheckAllowed_ = false;
    Services().process->Exit(0);
    return HandOverResult::Started;
}
