// RegistryStore: the registry operations the system's logic uses, with the
// results of Delphi's TRegistry over the ANSI registry functions (code page
// 1252). One object is opened by a handler and released before the handler
// returns. Writes are held until Free, which commits them all at once (all
// or nothing). Errors are PlatformError with a message naming the value.

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry_backend.h"

// None: the value is missing or typeless (REG_NONE); Unknown: any type not
// listed (multi-string, QWORD, ...).
enum class RegDataType { None, String, ExpandString, Integer, Binary, Unknown };

struct RegDataInfo {
    RegDataType type = RegDataType::None;
    int size = 0;
};

// A value's type and its data as the ANSI functions give it.
struct RegData {
    RegDataType type = RegDataType::None;
    std::string data;
};

class RegistryStore {
  public:
    // Uses the installed backend (InstallRegistryBackend) unless one is
    // given; PlatformError when there is none.
    explicit RegistryStore(std::shared_ptr<RegistryBackend> backend = nullptr);
    // Releases without committing when not freed (an error is unwinding).
    ~RegistryStore();

    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Current user is the default. Closes the current key.
    void SetRootKey(RegRoot root);

    // Paths starting with "\" are absolute in the hive, others relative to
    // the current key. A trailing "\" is allowed.
    // True and the key becomes current when it exists; false otherwise, and
    // the current key stays as it was.
    bool OpenKeyReadOnly(const std::string& path);
    // True and the key becomes current; with create, a missing key and its
    // parents are created (at commit). False when it cannot be opened or
    // created.
    bool OpenKey(const std::string& path, bool create);
    // Direct subkeys of the current key in enumeration order (empty when no
    // key is current).
    std::vector<std::string> GetKeyNames();

    RegDataInfo GetDataInfo(const std::string& name);
    // The value's type and data in one read (what GetDataInfo and a read of
    // the data give): a string in Windows-1252 with its NUL, other types
    // byte for byte. None without data when the value is missing.
    RegData ReadData(const std::string& name);
    // Byte size of the value's data as the ANSI functions give it (a string's
    // Windows-1252 length with its NUL); -1 when it is missing.
    int GetDataSize(const std::string& name);
    // Copies the value's bytes into buffer; returns the count (0 when the
    // value is missing). Error when the value is a string or DWORD, or
    // larger than bufferSize.
    int ReadBinaryData(const std::string& name, void* buffer, int bufferSize);
    // The text of a string or expandable string up to its first NUL; empty
    // when missing or without data; error for any other type.
    std::string ReadString(const std::string& name);
    // A DWORD as signed 32-bit; error when missing or of another type.
    int32_t ReadInteger(const std::string& name);
    bool ValueExists(const std::string& name);

    void WriteInteger(const std::string& name, int32_t value);
    // Windows-1252 text, stored as UTF-16 with its terminating NUL.
    void WriteString(const std::string& name, const std::string& value);

    void CloseKey();

    // Lets the backend go of what it read and keeps for later sessions
    // (RegistryBackend::ForgetReads).
    void ForgetReads();

    // Commits every change made through this object at once. Throws
    // PlatformError when the commit fails; nothing is changed then. Calling
    // it twice does nothing the second time.
    void Free();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes `backend` the one every RegistryStore created without a backend
// uses from now on: the program installs the Wine prefix's registry when it
// starts, a test its own. nullptr leaves none installed.
void InstallRegistryBackend(std::shared_ptr<RegistryBackend> backend);
