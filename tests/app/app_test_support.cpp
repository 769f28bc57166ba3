// What the main window's tests share: a program folder, the windows and their controls.

#include "app_test_support.h"

#include <chrono>

#include "program_dir.h"
#include "registry_store.h"
#include "services.h"
#include "wait_until.h"

// Supplies a filled in-memory registry, a registry that can be made to stall, and the main window
// wired to its dialogs. Each overridden call of the stalling registry goes through Pass first and
// is then handed to the inner one; the mutex guards the held flag and the counter that test and
// worker threads share. The fixture puts registry and program folder in place before it creates a
// window, and a test fills the registry before it calls Show.
void AddTwoAccounts(MemoryRegistry& r) {
    const RegRoot cu = RegRoot::CurrentUser;
    const std::string owners = "Software\\Mirabilis\\ICQ\\NewOwners";
    r.SetDword(cu, owners, "LastOwner", 111);
    r.SetString(cu, owners + "\\111", "Name", "Home");
    r.CreateKey(cu, owners + "\\222");

    const std::string list = owners + "\\111\\CustomStatusList\\";
    // The length is given because a plain literal would end at the embedded NUL: 6 + 1 + 7 = 14
    // bytes.
    r.SetBinary(cu, list + "1", "Name", std::string("Kaffee\0trinken", 14));
    // The literal is split after \xBC because the c that follows is a hex digit and would join the
    // escape. The closing NUL is added by hand, since a std::string built from a literal leaves
    // the terminator out.
    r.SetBinary(cu, list + "1", "Description",
                std::string("Bin gleich zur\xC3\xBC"
                            "ck") +
                    '\0');
    r.SetDword(cu, list + "1", "On", 1);
    r.SetString(cu, list + "2", "Name", "Mittag");
    r.SetString(cu, list + "2", "Description", "Zeile 1\r\nZeile 2");
    r.SetDword(cu, list + "2", "On", 0);
    r.CreateKey(cu, list + "7");
    r.SetString(cu, list + "16", "Name", "Sechzehn");
    r.SetDword(cu, list + "16", "On", 1);
    r.SetString(cu, list + "17", "Name", "Siebzehn");
    r.SetDword(cu, list + "17", "On", 1);

    r.SetString(cu, owners + "\\222\\CustomStatusList\\1", "Name", "Andere");
    r.SetDword(cu, owners + "\\222\\CustomStatusList\\1", "On", 1);
}

void SetIcqVersion(MemoryRegistry& r, const std::string& version) {
    r.SetString(RegRoot::LocalMachine, "Software\\Mirabilis\\ICQ\\DefaultPrefs", "ICQLite Version",
                version);
}

void HeldRegistry::Hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
}

void HeldRegistry::Release() {
    {
        const std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

int HeldRegistry::Waited() const {
    const std::lock_guard lock(mutex_);
    return waited_;
}

void HeldRegistry::Pass() {
    std::unique_lock lock(mutex_);
    if (!held_) return;
    // Counted before waiting, so a test can watch Waited() to learn that a call has arrived. The
    // wait gives up the mutex, which lets Waited and Release in meanwhile.
    ++waited_;
    // A caller on the window's own thread would never see the release: the
    // gate opens by itself after a while, so that a test fails instead of
    // hanging.
    if (!released_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_; })) {
        held_ = false;
    }
}

void HeldRegistry::BeginSession() {
    Pass();
    inner_->BeginSession();
}

bool HeldRegistry::KeyExists(RegRoot root, const std::string& path) {
    Pass();
    return inner_->KeyExists(root, path);
}

std::vector<std::string> HeldRegistry::SubKeyNames(RegRoot root, const std::string& path) {
    Pass();
    return inner_->SubKeyNames(root, path);
}

std::optional<RegValue> HeldRegistry::GetValue(RegRoot root, const std::string& path,
                                               const std::string& name) {
    Pass();
    return inner_->GetValue(root, path, name);
}

bool HeldRegistry::CanWrite(RegRoot root) {
    Pass();
    return inner_->CanWrite(root);
}

void HeldRegistry::CheckWrite(const RegChange& change) {
    Pass();
    inner_->CheckWrite(change);
}

void HeldRegistry::Apply(const std::vector<RegChange>& changes) {
    Pass();
    inner_->Apply(changes);
}

MainWindowFixture::MainWindowFixture() {
    InstallRegistryBackend(registry);
    SetProgramDir(programDir.path().toStdString());
    form1 = std::make_unique<TForm1>();
    // The dialogs get the main window as parent, which deletes them.
    form3 = new TForm3(form1.get());
    form4 = new TForm4(form1.get());
    form5 = new TForm5(form1.get());
    form7 = new TForm7(form1.get());
    ProgramWindows windows;
    windows.Set(kSettingsDialog, form3);
    windows.Set(kEntryEditor, form4);
    windows.Set(kUpdateDialog, form5);
    windows.Set(kRestoreDialog, form7);
    form1->SetWindows(windows);
    form3->SetHost(form1.get());
    form4->SetHost(form1.get());
    form5->SetHost(form1.get());
    form7->SetHost(form1.get());
}

MainWindowFixture::~MainWindowFixture() {
    // Takes the four dialogs with it while services, registry and folder still exist.
    form1.reset();
}

void MainWindowFixture::Show() {
    form1->show();
    // The update check and the version check follow once the window is on
    // the screen.
    WaitUntil([this] { return !form1->StartUpPending(); }, 10000);
}
