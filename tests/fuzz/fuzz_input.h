// Splits a fuzzer input into names, a value and the bytes of a file.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    // A section name (key name when `key`) of up to 15 bytes, without the
    // bytes names never hold: CR, LF, NUL, and "]" or "=" and "[".
    std::string Name(bool key) {
        std::string name = Take(Byte() % 16);
        std::erase_if(name, [key](char c) {
            return c == '\r' || c == '\n' || c == '\0' || (key ? c == '=' || c == '[' : c == ']');
        });
        return name;
    }
    std::string Take(size_t n) {
        n = std::min(n, size_ - pos_);
        std::string out(data_ + pos_, n);
        pos_ += n;
        return out;
    }
    std::string Rest() { return Take(size_ - pos_); }
    size_t Byte() { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_++]) : 0; }

  private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};
