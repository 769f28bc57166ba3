// MessageTexts: the language-dependent texts that message boxes and dialogs
// compose their messages from, each addressed by its language-file key
// ("#m00", "#41", "#url", ...). They hold the built-in German texts until a
// language is applied. Windows-1252 bytes.

#pragma once

#include <map>
#include <string>
#include <vector>

class MessageTexts {
  public:
    // The built-in German text of a key; empty for an unknown key.
    static std::string BuiltIn(const std::string& key);
    // Every key MessageTexts holds, in a fixed order.
    static const std::vector<std::string>& Keys();

    // The text in force.
    std::string Get(const std::string& key) const;
    void Set(const std::string& key, const std::string& text);
    // Back to the built-in texts.
    void Reset();

  private:
    std::map<std::string, std::string> texts_;
};

// The texts in force for the whole program.
MessageTexts& Texts();

// The text in force of `key` with each "%1" replaced by `first` and each
// "%2" by `second`; what they put in is not looked at again (a path may hold
// "%2").
std::string TextWith(const std::string& key, const std::string& first,
                     const std::string& second = {});
