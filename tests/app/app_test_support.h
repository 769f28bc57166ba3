// The main window with the windows it reads and sets, on an in-memory
// registry and a temporary program folder, with scripted message boxes.

#pragma once

#include <QTemporaryDir>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "entry_editor.h"
#include "main_window.h"
#include "memory_registry.h"
#include "registry_backend.h"
#include "restore_dialog.h"
#include "settings_dialog.h"
#include "test_services.h"
#include "update_dialog.h"

// ICQ's data for two accounts: 111 "Home" (ICQ's LastOwner) and 222 without
// a name, each with a few custom status entries.
//  111: 1 binary title "Kaffee" NUL "trinken", binary message with UTF-8 ü
//          and a closing NUL, On 1
//       2 string title "Mittag", two-line string message, On 0
//       16 title "Sechzehn", On 1;  17 title "Siebzehn", On 1
//       7 key without values
//  222: 1 title "Andere", On 1
void AddTwoAccounts(MemoryRegistry& registry);
// "ICQLite Version" in the local machine's DefaultPrefs.
void SetIcqVersion(MemoryRegistry& registry, const std::string& version);

// The registry behind a gate, as an agent that takes its time answers:
// while held, every lookup and apply waits (on whatever thread asks) until
// Release, at most 20 s, then goes to `inner`.
class HeldRegistry : public RegistryBackend {
  public:
    explicit HeldRegistry(std::shared_ptr<RegistryBackend> inner) : inner_(std::move(inner)) {}
    void Hold();
    void Release();
    // How many calls came to the gate while it was held.
    int Waited() const;

    void BeginSession() override;
    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    bool CanWrite(RegRoot root) override;
    void CheckWrite(const RegChange& change) override;
    void Apply(const std::vector<RegChange>& changes) override;

  private:
    void Pass();

    std::shared_ptr<RegistryBackend> inner_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int waited_ = 0;
};

struct MainWindowFixture {
    MainWindowFixture();
    ~MainWindowFixture();

    // Shows the main window, which runs the start-up sequence, and waits
    // until its part after the first paint has run.
    void Show();

    TestServices services;
    std::shared_ptr<MemoryRegistry> registry = std::make_shared<MemoryRegistry>();
    QTemporaryDir programDir;
    std::unique_ptr<TForm1> form1;
    TForm3* form3 = nullptr;  // owned by form1
    TForm4* form4 = nullptr;  // owned by form1
    TForm5* form5 = nullptr;  // owned by form1
    TForm7* form7 = nullptr;  // owned by form1
};
