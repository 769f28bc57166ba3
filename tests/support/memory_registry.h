// An in-memory registry for tests, which can be told to fail: the backend
// of RegistryStore without a Wine prefix.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "registry_backend.h"

// The in-memory tree used by tests; it can be told to fail.
class MemoryRegistry : public RegistryBackend {
  public:
    MemoryRegistry();
    ~MemoryRegistry() override;

    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    bool CanWrite(RegRoot root) override;
    void CheckWrite(const RegChange& change) override;
    void Apply(const std::vector<RegChange>& changes) override;

    // Test set-up: write directly, without a session.
    void CreateKey(RegRoot root, const std::string& path);
    void SetValue(RegRoot root, const std::string& path, const std::string& name, RegValue value);
    void SetString(RegRoot root, const std::string& path, const std::string& name,
                   const std::string& cp1252);
    void SetDword(RegRoot root, const std::string& path, const std::string& name, uint32_t v);
    void SetBinary(RegRoot root, const std::string& path, const std::string& name,
                   const std::string& bytes);

    // Fault injection: the next Apply fails (nothing is changed), or the
    // n-th value change of an Apply is refused.
    void FailNextApply(const std::string& message);
    // The n-th value write from now (1 = the next) is refused.
    void FailOnWrite(int n, const std::string& message);
    int applyCount = 0;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
