// What the update dialog tests share: a program folder, scripted services,
// a local update server with a signed manifest, and the update dialog.

#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "download.h"
#include "message_texts.h"
#include "program_dir.h"
#include "qt_text.h"
#include "test_http_server.h"
#include "test_services.h"
#include "update_check.h"
#include "update_dialog.h"

// An Ed25519 key pair made for the test run.
struct TestKeys {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    TestKeys() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        crypto_sign_keypair(publicKey, secretKey);
    }
    std::string PublicHex() const {
        char hex[sizeof publicKey * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, publicKey, sizeof publicKey);
        return hex;
    }
    // Detached signature, as 128 hex digits.
    std::string Sign(const std::string& message) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secretKey);
        char hex[sizeof sig * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, sig, sizeof sig);
        return std::string(hex) + "\n";
    }
};

// An INI text with section "Update" holding the given keys, CR LF lines.
inline std::string ManifestText(const std::map<std::string, std::string>& keys) {
    std::string text = "[Update]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    return text;
}

class UpdateFixture : public ::testing::Test {
  protected:
    static constexpr const char* kManifest = "/quendel/update.ini";

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetProgramDir(dir.path().toStdString());
        std::filesystem::create_directory(Path("LNG"));
        SetManifestAddress(server.Url(kManifest));
        SetUpdatePublicKey(keys.PublicHex());
        SetPackagedCopy(false);
        SetUpdateSizeText("1KB");
        Texts().Reset();
        form5 = std::make_unique<TForm5>();
    }
    void TearDown() override {
        form5.reset();
        SetManifestAddress(savedAddress);
        SetUpdatePublicKey(savedKey);
        SetDownloadLimits(DefaultDownloadLimits());
    }

    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }

    // Publishes a manifest and its signature made with the test key.
    void Publish(const std::string& manifest) {
        server.Serve(kManifest, manifest);
        server.Serve(std::string(kManifest) + ".sig", keys.Sign(manifest));
    }
    void PublishVersion(const std::string& version) { Publish(ManifestText({{"#01", version}})); }

    QLabel* Label(const char* name) const { return form5->findChild<QLabel*>(name); }
    QPushButton* Button(const char* name) const { return form5->findChild<QPushButton*>(name); }

    QTemporaryDir dir;
    TestServices services;
    TestHttpServer server;
    TestKeys keys;
    std::unique_ptr<TForm5> form5;
    const std::string savedAddress = ManifestAddress();
    const std::string savedKey = UpdatePublicKey();
};
