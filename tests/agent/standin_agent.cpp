// A stand-in for the registry agent on the host: serves the agent's protocol
// from the in-memory registry, and misbehaves on request, so that the host's
// side can be tested without Wine.
//
//   standin_agent [--state FILE] [--bits N] [--die-after-writes N]
//                 [--garbage-on N] [--hang-on N] [--die-on N]
//
// --state FILE          the registry outlives the process: the applies that
//                       succeeded are kept in FILE and replayed at start
// --bits N              the pointer size HELLO reports (64)
// --die-after-writes N  an apply writes N values (kept), then the process
//                       ends without answering
// --garbage-on N        the N-th request (1 = the first) gets bytes that are
//                       no answer
// --hang-on N           the N-th request gets no answer (the process waits
//                       for its input to close)
// --die-on N            the process ends when the N-th request arrives
//
// Local-machine keys read through the 32-bit view are looked up under
// Software\Wow6432Node, as in a 64-bit prefix. Deleting a value is not
// supported (the in-memory registry cannot); such an apply gets an error.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "agent_codec.h"
#include "cp1252.h"
#include "registry_backend.h"

namespace {

// A pipe may hand over fewer bytes than asked for, so this loops until n have arrived. End of
// input and a read error both give false, even when part of the bytes was already read.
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
        // A result of 0 counts as failure too, so the loop cannot spin without progress. With
        // nobody left to answer, the process ends at once with code 2.
        if (n <= 0) std::_Exit(2);
        done += size_t(n);
    }
}

// Paths and value names are narrowed because the in-memory registry is addressed with byte
// strings. Best fit is lossy: different UTF-16 names can end up as the same narrow one.
std::string Narrow(const std::u16string& s) {
    return Utf16ToCp1252BestFit(s);
}

RegRoot RootOf(const agent::KeyRef& key) {
    return key.root == AGENT_ROOT_LOCAL_MACHINE ? RegRoot::LocalMachine : RegRoot::CurrentUser;
}

std::string PathOf(const agent::KeyRef& key) {
    std::string path = Narrow(key.path);
    if (key.root == AGENT_ROOT_LOCAL_MACHINE && key.view == AGENT_VIEW_32) {
        const auto parts = RegSplitPath(path);
        // The first part is compared folded, so "SOFTWARE\Foo" is redirected as well and becomes
        // "Software\Wow6432Node\Foo". Plain "Software" has no backslash and becomes
        // "Software\Wow6432Node". Other local-machine paths and all current-user paths pass
        // unchanged.
        if (!parts.empty() && RegFoldName(parts[0]) == "software") {
            const size_t slash = path.find('\\');
            path = "Software\\Wow6432Node" + (slash == std::string::npos ? "" : path.substr(slash));
        }
    }
    return path;
}

// -1 switches a fault off: requests are counted from 1, so it never matches. For dieAfterWrites 0
// is a real setting, since Serve tests for >= 0: the process then ends at the first apply it
// accepts, with no value written.
struct Options {
    std::string state;
    uint32_t bits = 64;
    int dieAfterWrites = -1;
    int garbageOn = -1;
    int hangOn = -1;
    int dieOn = -1;
};

std::vector<RegChange> ToRegChanges(const std::vector<agent::Change>& changes) {
    std::vector<RegChange> out;
    for (const auto& c : changes) {
        RegChange rc;
        rc.root = RootOf(c.key);
        rc.path = PathOf(c.key);
        // Only a set carries a name and a value; for another kind the change goes on with just its
        // root and path. Serve turns deletions away before they get here.
        if (c.kind == AGENT_CHANGE_SET) {
            rc.valueName = Narrow(c.name);
            rc.value = RegValue{c.value.type, c.value.data};
        }
        out.push_back(std::move(rc));
    }
    return out;
}

// Appends the request in the same framing as on the pipe, so that Replay can decode it with the
// protocol's own functions. The stream is closed, and so flushed, on return; this matters because
// Serve may call _Exit right afterwards, which runs no destructors.
void Keep(const Options& options, const std::string& applyBody) {
    if (options.state.empty()) return;
    std::ofstream out(options.state, std::ios::binary | std::ios::app);
    out << agent::Frame(applyBody);
}

void Replay(const Options& options, MemoryRegistry& registry) {
    if (options.state.empty()) return;
    std::ifstream in(options.state, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    // Each record is a 4-byte length and then the body: with a body of 10 bytes the next record
    // starts 14 bytes further on. Records are applied in the order they were kept, so a later
    // write to the same value wins. A missing state file reads as empty and leaves the registry as
    // it was.
    while (at + 4 <= bytes.size()) {
        const uint32_t n = agent::FrameLength(reinterpret_cast<const unsigned char*>(&bytes[at]));
        const auto request = agent::DecodeRequest(std::string_view(bytes).substr(at + 4, n));
        registry.Apply(ToRegChanges(request.changes));
        at += 4 + n;
    }
}

agent::Answer Serve(const Options& options, MemoryRegistry& registry,
                    const agent::Request& request) {
    agent::Answer answer;
    const RegRoot root = RootOf(request.key);
    const std::string path = PathOf(request.key);
    switch (request.op) {
        case AGENT_OP_HELLO:
            answer.version = AGENT_PROTOCOL_VERSION;
            answer.bits = options.bits;
            break;
        case AGENT_OP_KEY_EXISTS:
            if (!registry.KeyExists(root, path)) answer.status = AGENT_NOT_FOUND;
            break;
        case AGENT_OP_LIST_KEYS:
            // Asked separately so that a missing key can be told from a key without subkeys, which
            // is answered with an empty list.
            if (!registry.KeyExists(root, path)) {
                answer.status = AGENT_NOT_FOUND;
                break;
            }
            for (const auto& name : registry.SubKeyNames(root, path)) {
                answer.subkeys.push_back(Cp1252ToUtf16(name));
            }
            break;
        case AGENT_OP_GET_VALUE:
            if (auto value = registry.GetValue(root, path, Narrow(request.name))) {
                answer.value = agent::Value{value->type, value->data};
            } else {
                answer.status = AGENT_NOT_FOUND;
            }
            break;
        case AGENT_OP_LIST_VALUES:
            answer.status = AGENT_ERROR;
            answer.error.step = AGENT_STEP_READ;
            answer.error.code = 50;  // ERROR_NOT_SUPPORTED
            answer.error.detail = u"the stand-in cannot list values";
            break;
        case AGENT_OP_APPLY: {
            // The whole list is searched before anything is applied, so a refused request changes
            // neither the registry nor the state file. The index reported is that of the first
            // deletion.
            for (size_t i = 0; i < request.changes.size(); ++i) {
                if (request.changes[i].kind == AGENT_CHANGE_DELETE_VALUE) {
                    answer.status = AGENT_ERROR;
                    answer.error.step = AGENT_STEP_WRITE;
                    answer.error.index = uint32_t(i);
                    answer.error.code = 50;
                    answer.error.detail = u"the stand-in cannot delete values";
                    return answer;
                }
            }
            if (options.dieAfterWrites >= 0) {
                const size_t n = std::min(request.changes.size(), size_t(options.dieAfterWrites));
                agent::Request part = request;
                part.changes.resize(n);
                registry.Apply(ToRegChanges(part.changes));
                Keep(options, agent::EncodeRequest(part));
                std::_Exit(1);
            }
            registry.Apply(ToRegChanges(request.changes));
            // Kept only after the apply, so the state file holds no request that was refused
            // above.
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
    // Options come in pairs of flag and value, hence the step of two; a last flag without a value
    // is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--state") {
            options.state = argv[i + 1];
        } else if (flag == "--bits") {
            options.bits = uint32_t(Number(argv[i + 1]));
        } else if (flag == "--die-after-writes") {
            options.dieAfterWrites = Number(argv[i + 1]);
        } else if (flag == "--garbage-on") {
            options.garbageOn = Number(argv[i + 1]);
        } else if (flag == "--hang-on") {
            options.hangOn = Number(argv[i + 1]);
        } else if (flag == "--die-on") {
            options.dieOn = Number(argv[i + 1]);
        } else {
            std::fprintf(stderr, "standin_agent: unknown option %s\n", flag.c_str());
            return 64;
        }
    }
    MemoryRegistry registry;
    Replay(options, registry);

    // Counts every request from 1, including one answered with garbage, so the N of the options
    // refers to the order in which requests arrive.
    for (int count = 1;; ++count) {
        unsigned char header[4];
        // The host closing its end is the normal way to stop, hence exit code 0.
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
        // Tested after the body has been read, so the host has sent its whole request and finds
        // out while waiting for the answer. The request itself is not carried out.
        if (count == options.dieOn) return 1;
        if (count == options.hangOn) {
            char c;
            // Further input is read and thrown away, so the host cannot block on a full pipe; when
            // it closes its end, the process goes too and is not left behind.
            while (::read(0, &c, 1) > 0) {
            }
            return 0;
        }
        if (count == options.garbageOn) {
            // The length 9 is given because the bytes contain zeros, at which a plain C string
            // would end. The request is not carried out, and later ones are served normally.
            WriteAll(1, std::string("\x05\x00\x00\x00\x07garb", 9));
            continue;
        }
        agent::Answer answer;
        // Declared outside the try so that the answer can name the op if Serve throws; it stays 0
        // when the request could not even be decoded.
        uint8_t op = 0;
        try {
            const agent::Request request = agent::DecodeRequest(body);
            op = request.op;
            answer = Serve(options, registry, request);
        } catch (const agent::ProtocolError& e) {
            answer.status = AGENT_BAD_REQUEST;
            const std::string what = e.what();
            answer.detail.assign(what.begin(), what.end());
        }
        WriteAll(1, agent::Frame(agent::EncodeAnswer(op, answer)));
    }
}
