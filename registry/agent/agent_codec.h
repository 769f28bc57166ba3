// The registry agent's protocol (agent_protocol.h) as C++ values: requests
// and answers encoded to frame bodies and decoded from them, with every
// length checked against the bytes at hand.

#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent_protocol.h"

namespace agent {

// A frame or body that does not follow the protocol: truncated, with a
// length or count larger than its bytes, an unknown code, trailing bytes;
// or an answer no registry can give: a name longer than Wine holds, an
// empty subkey name, two subkeys or two values of one name.
// what() says which, in English (for the detail of a user's message).
class ProtocolError : public std::runtime_error {
  public:
    explicit ProtocolError(const std::string& what) : std::runtime_error(what) {}
};

// The longest names Wine holds, in UTF-16 units: a key's and a value's.
inline constexpr uint32_t kMaxKeyNameUnits = 255;
inline constexpr uint32_t kMaxValueNameUnits = 16383;

struct KeyRef {
    uint8_t root = AGENT_ROOT_CURRENT_USER;
    uint8_t view = AGENT_VIEW_NATIVE;
    std::u16string path;  // components separated by "\", empty: the root
    bool operator==(const KeyRef&) const = default;
};

struct Value {
    uint32_t type = 0;
    std::string data;  // the bytes the registry holds
    bool operator==(const Value&) const = default;
};

struct NamedValue {
    std::u16string name;
    Value value;
    bool operator==(const NamedValue&) const = default;
};

struct Change {
    uint8_t kind = AGENT_CHANGE_SET;
    KeyRef key;
    std::u16string name;  // AGENT_CHANGE_SET and AGENT_CHANGE_DELETE_VALUE
    Value value;          // AGENT_CHANGE_SET
    bool operator==(const Change&) const = default;
};

struct Request {
    uint8_t op = AGENT_OP_HELLO;
    uint32_t version = AGENT_PROTOCOL_VERSION;  // AGENT_OP_HELLO
    KeyRef key;                                 // the key requests
    std::u16string name;                        // AGENT_OP_GET_VALUE
    std::vector<Change> changes;                // AGENT_OP_APPLY
    bool operator==(const Request&) const = default;
};

struct ErrorInfo {
    uint8_t step = 0;
    uint32_t index = AGENT_NO_INDEX;
    uint32_t code = 0;
    bool restored = true;
    std::u16string detail;
    bool operator==(const ErrorInfo&) const = default;
};

struct Answer {
    uint8_t status = AGENT_OK;
    uint32_t version = 0;                 // OK to AGENT_OP_HELLO
    uint32_t bits = 0;                    // OK to AGENT_OP_HELLO
    std::vector<std::u16string> subkeys;  // OK to AGENT_OP_LIST_KEYS
    std::vector<NamedValue> values;       // OK to AGENT_OP_LIST_VALUES
    Value value;                          // OK to AGENT_OP_GET_VALUE
    ErrorInfo error;                      // AGENT_ERROR
    std::u16string detail;                // AGENT_BAD_REQUEST
    bool operator==(const Answer&) const = default;
};

// The body of a request (without the frame's length).
std::string EncodeRequest(const Request& request);
// The request in a body. Throws ProtocolError when the body is malformed.
Request DecodeRequest(std::string_view body);

// The body of an answer to a request of kind `op`; only the fields of its
// status (and of op for AGENT_OK) are written.
std::string EncodeAnswer(uint8_t op, const Answer& answer);
// The answer in a body, read as the answer to a request of kind `op`.
// Throws ProtocolError when the body is malformed or holds what no registry
// can (see ProtocolError). Memory stays within a few times the body.
Answer DecodeAnswer(uint8_t op, std::string_view body);

// A body with its frame length in front. Throws ProtocolError when the body
// is empty or longer than AGENT_MAX_FRAME.
std::string Frame(std::string_view body);
// The body length a frame header announces. Throws ProtocolError when it
// is zero or larger than AGENT_MAX_FRAME (a frame that size is refused
// before anything is allocated for it).
uint32_t FrameLength(const unsigned char header[4]);

}  // namespace agent
