// The error the system raises for anything the user must be told.

#pragma once

#include <stdexcept>
#include <string>

// The one error type of the system. It carries the text the user sees, as
// Windows-1252 bytes. Platform services raise it; only the handler guard
// (handler_guard.h) catches it, shows it and lets the program go on.
class PlatformError : public std::runtime_error {
  public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};
