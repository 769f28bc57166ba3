// The registry files of a Wine prefix: user.reg (current user) and
// system.reg (local machine).
//
// Each is read when first needed, keeping only the subtrees asked for, and
// reused while the file is unchanged on disk. Changes are saved through the
// file service (Services().files): staged beside the hive, then committed
// over it.

#pragma once

#include <functional>
#include <memory>
#include <string>

#include "registry_backend.h"
#include "wine_hive.h"

class WineRegistry : public RegistryBackend {
  public:
    explicit WineRegistry(std::string prefix);
    ~WineRegistry() override;

    void BeginSession() override;
    void ForgetReads() override;
    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    // Made straight from the hive's text (WineHive::AnsiValue).
    std::optional<RegValue> GetAnsiValue(RegRoot root, const std::string& path,
                                         const std::string& name) override;
    bool CanWrite(RegRoot root) override;
    void Apply(const std::vector<RegChange>& changes) override;

    const std::string& Prefix() const { return prefix_; }
    std::string HivePath(RegRoot root) const;
    // The parsed hive; nullptr when the file is missing. PlatformError
    // naming the file and the cause when it cannot be read or Wine refuses
    // it.
    WineHive* Hive(RegRoot root);
    // The hive path as Wine holds it: in a win64 prefix, local-machine
    // "Software\..." is looked up under "Software\Wow6432Node".
    WineHive::Path HiveKeyPath(RegRoot root, const std::string& path);

    // Time stamps of changed keys come from here (FILETIME ticks).
    void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

  private:
    struct State;
    struct Pending;
    State& Load(RegRoot root, bool force);
    std::string PrefixArch();
    // The text of `root`'s hive, read afresh, with `ours` applied; nothing
    // when the text stays as it is. PlatformError when the file is missing
    // or cannot be read, when another program changed a value of `ours`
    // since we read it, or when Wine would read a change otherwise.
    std::optional<std::string> NewHiveText(RegRoot root, const std::vector<const RegChange*>& ours,
                                           uint64_t now);
    // Stages every new text, then commits each over its hive. PlatformError
    // naming the file when one cannot be staged (no hive changes then) or
    // committed (the hives committed before it stay changed).
    void WriteHives(std::vector<Pending>& pending);

    std::string prefix_;
    std::unique_ptr<State> states_[2];
    std::function<uint64_t()> clock_;
};
