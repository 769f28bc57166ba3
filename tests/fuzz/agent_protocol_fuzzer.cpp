// libFuzzer target for the registry agent's protocol as the host reads it:
// any bytes are either refused with ProtocolError or decoded into a request
// or answer that encodes and decodes back to itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent_codec.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

const uint8_t kOps[] = {AGENT_OP_HELLO,       AGENT_OP_KEY_EXISTS, AGENT_OP_LIST_KEYS,
                        AGENT_OP_LIST_VALUES, AGENT_OP_GET_VALUE,  AGENT_OP_APPLY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses what the rest is read as.
    const uint8_t op = kOps[data[0] % sizeof kOps];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    try {
        const agent::Answer answer = agent::DecodeAnswer(op, body);
        Check(agent::DecodeAnswer(op, agent::EncodeAnswer(op, answer)) == answer);
    } catch (const agent::ProtocolError&) {
    }
    try {
        const agent::Request request = agent::DecodeRequest(body);
        Check(agent::DecodeRequest(agent::EncodeRequest(request)) == request);
    } catch (const agent::ProtocolError&) {
    }
    if (size >= 5) {
        try {
            const uint32_t length = agent::FrameLength(data + 1);
            Check(length > 0 && length <= AGENT_MAX_FRAME);
        } catch (const agent::ProtocolError&) {
        }
    }
    return 0;
}
