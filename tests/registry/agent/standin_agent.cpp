// A stand-in for the registry agent on the host: serves the agent's protocol
// from a registry held in memory, and misbehaves on request, so that the
// host's side can be tested without Wine.
//
//   standin_agent [--state FILE] [--bits N] [--die-after-writes N]
//                 [--fail-apply-at N] [--garbage-on N] [--hang-on N] [--die-on N]
//
// --state FILE          the registry outlives the process: the applies that
//                       succeeded are kept in FILE and replayed at start
// --bits N              the pointer size HELLO reports (64)
// --die-after-writes N  an apply writes N values (kept), then the process
//                       ends without answering
// --fail-apply-at N     an apply changes nothing and answers that its
//                       N-th change (0 = the first) could not be written
// --garbage-on N        the N-th request (1 = the first) gets bytes that are
//                       no answer
// --hang-on N           the N-th request gets no answer (the process waits
//                       for its input to close)
// --die-on N            the process ends when the N-th request arrives
// --list-keys-answer FILE, --list-values-answer FILE
//                       every request to list a key's subkeys (or values)
//                       is answered with the body held in FILE, whatever it
//                       says
//
// Local-machine keys read through the 32-bit view are looked up under
// Software\Wow6432Node, as in a 64-bit prefix. Names match without regard to
// the case of ASCII and Latin-1 letters. An apply is all or nothing.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "agent_codec.h"

namespace {

bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::_Exit(2);
        done += size_t(n);
    }
}

std::u16string Fold(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& u : out) {
        if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) u += 0x20;
    }
    return out;
}

std::vector<std::u16string> Split(const std::u16string& path) {
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

struct Node {
    std::u16string name;
    std::map<std::u16string, Node> children;                                   // by folded name
    std::map<std::u16string, std::pair<std::u16string, agent::Value>> values;  // by folded name
    std::vector<std::u16string> order;  // folded value names, in the order they were made
};

class Registry {
  public:
    Node* Find(const agent::KeyRef& key) {
        Node* node = &roots_[key.root & 1];
        for (const auto& part : PathOf(key)) {
            auto it = node->children.find(Fold(part));
            if (it == node->children.end()) return nullptr;
            node = &it->second;
        }
        return node;
    }
    Node& Create(const agent::KeyRef& key) {
        Node* node = &roots_[key.root & 1];
        for (const auto& part : PathOf(key)) {
            Node& child = node->children[Fold(part)];
            if (child.name.empty()) child.name = part;
            node = &child;
        }
        return *node;
    }
    void Apply(const agent::Change& c) {
        if (c.kind == AGENT_CHANGE_DELETE_KEY) {
            auto parts = PathOf(c.key);
            if (parts.empty()) return;
            const std::u16string last = Fold(parts.back());
            parts.pop_back();
            Node* parent = &roots_[c.key.root & 1];
            for (const auto& part : parts) {
                auto it = parent->children.find(Fold(part));
                if (it == parent->children.end()) return;
                parent = &it->second;
            }
            parent->children.erase(last);
            return;
        }
        Node& node = Create(c.key);
        const std::u16string folded = Fold(c.name);
        if (c.kind == AGENT_CHANGE_SET) {
            auto& slot = node.values[folded];
            if (slot.first.empty() &&
                std::find(node.order.begin(), node.order.end(), folded) == node.order.end()) {
                node.order.push_back(folded);
            }
            slot = {c.name, c.value};
        } else if (c.kind == AGENT_CHANGE_DELETE_VALUE) {
            node.values.erase(folded);
            node.order.erase(std::remove(node.order.begin(), node.order.end(), folded),
                             node.order.end());
        }
    }

  private:
    // In the 32-bit view, the local machine's Software is Wow6432Node.
    static std::vector<std::u16string> PathOf(const agent::KeyRef& key) {
        auto parts = Split(key.path);
        if (key.root == AGENT_ROOT_LOCAL_MACHINE && key.view == AGENT_VIEW_32 && !parts.empty() &&
            Fold(parts[0]) == u"software") {
            parts.insert(parts.begin() + 1, u"Wow6432Node");
        }
        return parts;
    }
    Node roots_[2];
};

struct Options {
    std::string state;
    uint32_t bits = 64;
    int dieAfterWrites = -1;
    int failApplyAt = -1;
    int garbageOn = -1;
    int hangOn = -1;
    int dieOn = -1;
    // Bodies that answer every request of their op (empty: served).
    std::string listKeysAnswer, listValuesAnswer;
};

std::string FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(size_t(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

void Keep(const Options& options, const std::string& applyBody) {
    if (options.state.empty()) return;
    std::ofstream out(options.state, std::ios::binary | std::ios::app);
    out << agent::Frame(applyBody);
}

void Replay(const Options& options, Registry& registry) {
    if (options.state.empty()) return;
    std::ifstream in(options.state, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const uint32_t n = agent::FrameLength(reinterpret_cast<const unsigned char*>(&bytes[at]));
        const auto request = agent::DecodeRequest(std::string_view(bytes).substr(at + 4, n));
        for (const auto& c : request.changes) registry.Apply(c);
        at += 4 + n;
    }
}

agent::Answer Serve(const Options& options, Registry& registry, const agent::Request& request) {
    agent::Answer answer;
    Node* node = request.op == AGENT_OP_HELLO || request.op == AGENT_OP_APPLY
                     ? nullptr
                     : registry.Find(request.key);
    switch (request.op) {
        case AGENT_OP_HELLO:
            answer.version = AGENT_PROTOCOL_VERSION;
            answer.bits = options.bits;
            break;
        case AGENT_OP_KEY_EXISTS:
            if (!node) answer.status = AGENT_NOT_FOUND;
            break;
        case AGENT_OP_LIST_KEYS:
            if (!node) {
                answer.status = AGENT_NOT_FOUND;
                break;
            }
            for (const auto& [folded, child] : node->children) answer.subkeys.push_back(child.name);
            break;
        case AGENT_OP_LIST_VALUES:
            if (!node) {
                answer.status = AGENT_NOT_FOUND;
                break;
            }
            for (const auto& folded : node->order) {
                const auto& [name, value] = node->values.at(folded);
                answer.values.push_back(agent::NamedValue{name, value});
            }
            break;
        case AGENT_OP_GET_VALUE:
            answer.status = AGENT_NOT_FOUND;
            if (node) {
                auto it = node->values.find(Fold(request.name));
                if (it != node->values.end()) {
                    answer.status = AGENT_OK;
                    answer.value = it->second.second;
                }
            }
            break;
        case AGENT_OP_APPLY: {
            if (options.failApplyAt >= 0) {
                answer.status = AGENT_ERROR;
                answer.error = agent::ErrorInfo{AGENT_STEP_WRITE, uint32_t(options.failApplyAt), 5,
                                                true, u"writing the value failed"};
                break;
            }
            if (options.dieAfterWrites >= 0) {
                agent::Request part = request;
                part.changes.resize(
                    std::min(request.changes.size(), size_t(options.dieAfterWrites)));
                for (const auto& c : part.changes) registry.Apply(c);
                Keep(options, agent::EncodeRequest(part));
                std::_Exit(1);
            }
            for (const auto& c : request.changes) registry.Apply(c);
            Keep(options, agent::EncodeRequest(request));
            break;
        }
        default:
            break;
    }
    return answer;
}

int Number(const char* text) {
    return std::atoi(text);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--state") {
            options.state = argv[i + 1];
        } else if (flag == "--bits") {
            options.bits = uint32_t(Number(argv[i + 1]));
        } else if (flag == "--die-after-writes") {
            options.dieAfterWrites = Number(argv[i + 1]);
        } else if (flag == "--fail-apply-at") {
            options.failApplyAt = Number(argv[i + 1]);
        } else if (flag == "--garbage-on") {
            options.garbageOn = Number(argv[i + 1]);
        } else if (flag == "--hang-on") {
            options.hangOn = Number(argv[i + 1]);
        } else if (flag == "--die-on") {
            options.dieOn = Number(argv[i + 1]);
        } else if (flag == "--list-keys-answer") {
            options.listKeysAnswer = FileBytes(argv[i + 1]);
        } else if (flag == "--list-values-answer") {
            options.listValuesAnswer = FileBytes(argv[i + 1]);
        } else {
            std::fprintf(stderr, "standin_agent: unknown option %s\n", flag.c_str());
            return 64;
        }
    }
    Registry registry;
    Replay(options, registry);

    for (int count = 1;; ++count) {
        unsigned char header[4];
        if (!ReadAll(0, reinterpret_cast<char*>(header), 4)) return 0;
        uint32_t n = 0;
        try {
            n = agent::FrameLength(header);
        } catch (const agent::ProtocolError& e) {
            agent::Answer bad;
            bad.status = AGENT_BAD_REQUEST;
            bad.detail = u"frame length out of range";
            WriteAll(1, agent::Frame(agent::EncodeAnswer(0, bad)));
            return 1;
        }
        std::string body(n, '\0');
        if (!ReadAll(0, body.data(), n)) return 0;
        if (count == options.dieOn) return 1;
        if (count == options.hangOn) {
            char c;
            while (::read(0, &c, 1) > 0) {
            }
            return 0;
        }
        if (count == options.garbageOn) {
            WriteAll(1, std::string("\x05\x00\x00\x00\x07garb", 9));
            continue;
        }
        agent::Answer answer;
        uint8_t op = 0;
        try {
            const agent::Request request = agent::DecodeRequest(body);
            op = request.op;
            const std::string& canned = op == AGENT_OP_LIST_KEYS     ? options.listKeysAnswer
                                        : op == AGENT_OP_LIST_VALUES ? options.listValuesAnswer
                                                                     : std::string();
            if (!canned.empty()) {
                WriteAll(1, agent::Frame(canned));
                continue;
            }
            answer = Serve(options, registry, request);
        } catch (const agent::ProtocolError& e) {
            answer.status = AGENT_BAD_REQUEST;
            const std::string what = e.what();
            answer.detail.assign(what.begin(), what.end());
        }
        WriteAll(1, agent::Frame(agent::EncodeAnswer(op, answer)));
    }
}
