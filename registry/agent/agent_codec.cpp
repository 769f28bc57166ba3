// Encodes and decodes the registry agent's requests and answers.

#include "agent_codec.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace agent {

namespace {

// Turns requests and answers into byte strings and back, numbers low byte first, strings and blobs
// behind their own count. One class appends fields to a buffer; its counterpart takes them off the
// front of a view and throws ProtocolError as soon as one does not fit. The encode and decode
// functions walk the fields in the same order, so a change to one side needs the same change on
// the other. An answer does not name its request, so both ends must pass the same op. Frame and
// FrameLength handle the length in front of a body.
class Writer {
  public:
    void U8(uint8_t v) { out_.push_back(char(v)); }
    void U32(uint32_t v) {
        // The low byte goes first whatever the machine's own order: 0x0102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) out_.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void Str(const std::u16string& s) {
        // The count is in UTF-16 units, not bytes: "AB" takes 4 + 2 * 2 = 8 bytes.
        U32(uint32_t(s.size()));
        for (char16_t u : s) {
            out_.push_back(char(u & 0xFF));
            out_.push_back(char(u >> 8));
        }
    }
    void Blob(const std::string& b) {
        U32(uint32_t(b.size()));
        out_ += b;
    }
    void Key(const KeyRef& k) {
        U8(k.root);
        U8(k.view);
        Str(k.path);
    }
    // Moves the buffer out instead of copying it, so a Writer is used up after this call.
    std::string Take() { return std::move(out_); }

  private:
    std::string out_;
};

// Keeps only a view of the body and a bare pointer to its label, so both must outlive the Reader.
// A read checks the bytes left before it drops what it took, so `in_` is the part not yet read.
class Reader {
  public:
    Reader(std::string_view body, const char* what) : in_(body), what_(what) {}

    uint8_t U8() {
        Need(1);
        const uint8_t v = uint8_t(in_[0]);
        in_.remove_prefix(1);
        return v;
    }
    uint32_t U32() {
        Need(4);
        uint32_t v = 0;
        // Going through uint8_t matters where char is signed: a byte 0xFF would otherwise widen to
        // 0xFFFFFFFF and set all the higher bits.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in_[size_t(i)])) << (8 * i);
        in_.remove_prefix(4);
        return v;
    }
    std::u16string Str(uint32_t maxUnits = UINT32_MAX) {
        const uint32_t units = U32();
        if (units > maxUnits) {
            Fail("a name of " + std::to_string(units) + " units (at most " +
                 std::to_string(maxUnits) + ")");
        }
        // Halving the bytes left avoids the overflow of doubling a 32-bit count: 0x80000000 units
        // times 2 would wrap to 0. With 7 bytes left, 3 units pass and 4 are refused before the
        // string is allocated.
        if (units > in_.size() / 2) Fail("a string is longer than the bytes left");
        std::u16string s(units, u'\0');
        for (uint32_t i = 0; i < units; ++i) {
            s[i] = char16_t(uint8_t(in_[2 * i]) | (uint8_t(in_[2 * i + 1]) << 8));
        }
        in_.remove_prefix(2 * size_t(units));
        return s;
    }
    std::string Blob() {
        const uint32_t size = U32();
        if (size > in_.size()) Fail("value data is longer than the bytes left");
        std::string b(in_.substr(0, size));
        in_.remove_prefix(size);
        return b;
    }
    KeyRef Key() {
        KeyRef k;
        k.root = U8();
        // Root and view are checked here, so a decoded KeyRef holds only known codes; the path is
        // taken as it comes.
        if (k.root != AGENT_ROOT_CURRENT_USER && k.root != AGENT_ROOT_LOCAL_MACHINE) {
            Fail("unknown root " + std::to_string(k.root));
        }
        k.view = U8();
        if (k.view != AGENT_VIEW_NATIVE && k.view != AGENT_VIEW_32) {
            Fail("unknown view " + std::to_string(k.view));
        }
        k.path = Str();
        return k;
    }
    // A count of items of at least `minSize` bytes each; refused when the
    // bytes left cannot hold that many, before anything is reserved.
    uint32_t Count(size_t minSize) {
        const uint32_t n = U32();
        // With 20 bytes left and items of at least 7, counts up to 2 pass.
        if (n > in_.size() / minSize) Fail("a count is larger than the bytes left");
        return n;
    }
    void End() {
        if (!in_.empty()) Fail(std::to_string(in_.size()) + " bytes too many");
    }
    [[noreturn]] void Fail(const std::string& why) {
        throw ProtocolError(std::string(what_) + ": " + why);
    }

  private:
    void Need(size_t n) {
        if (in_.size() < n) Fail("ends early");
    }
    std::string_view in_;
    const char* what_;
};

// Names of one key match without regard to case, as Wine compares them; the
// letters of ASCII and Latin-1 are folded here, enough to tell two spellings
// of one name apart.
char16_t FoldUnit(char16_t u) {
    // Capitals lie 0x20 below their small letters in both ranges: 0x41 becomes 0x61, 0xC4 becomes
    // 0xE4. 0xD7 is the multiplication sign, which has no small form.
    return (u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7) ? char16_t(u + 0x20)
                                                                             : u;
}

bool FoldedEqual(const std::u16string& a, const std::u16string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return FoldUnit(x) == FoldUnit(y); });
}

// Hashes the folded units, so names that FoldedEqual calls equal get equal hashes;
// CheckNamesDiffer relies on that to find them side by side after sorting.
uint64_t FoldedHash(const std::u16string& name) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char16_t u : name) hash = (hash ^ FoldUnit(u)) * 1099511628211ull;
    return hash;
}

// Fails when two of the names are one name (a key holds each subkey and
// each value once). The names' hashes are sorted, not the names: only names
// of equal hash are compared.
template <class NameOf>
void CheckNamesDiffer(Reader& r, size_t count, NameOf nameOf, const char* what) {
    std::vector<std::pair<uint64_t, uint32_t>> hashes(count);
    for (size_t i = 0; i < count; ++i) hashes[i] = {FoldedHash(nameOf(uint32_t(i))), uint32_t(i)};
    std::sort(hashes.begin(), hashes.end());
    for (size_t i = 0; i < count; ++i) {
        // The inner loop stops at the first different hash: for 5, 5, 9 only the first two names
        // are compared. The comparison stays necessary, as different names can share a hash.
        for (size_t j = i + 1; j < count && hashes[j].first == hashes[i].first; ++j) {
            if (FoldedEqual(nameOf(hashes[i].second), nameOf(hashes[j].second))) {
                r.Fail(std::string("two ") + what + " of the same name");
            }
        }
    }
}

// A subkey's name as Wine can hold it: 1 to 255 units, none of them NUL or
// the separator "\".
void CheckKeyName(Reader& r, const std::u16string& name) {
    if (name.empty()) r.Fail("a subkey without a name");
    // The explicit length 2 is needed because the literal starts with NUL: without it the view
    // would be empty and match nothing.
    if (name.find_first_of(std::u16string_view(u"\0\\", 2)) != std::u16string::npos) {
        r.Fail("a subkey name holding NUL or \"\\\"");
    }
}

}  // namespace

// Writes only the fields the op uses and ignores the rest of the struct. Nothing is validated
// here; an unknown op gives a body of one byte, which DecodeRequest refuses.
std::string EncodeRequest(const Request& request) {
    Writer w;
    w.U8(request.op);
    switch (request.op) {
        case AGENT_OP_HELLO:
            w.U32(request.version);
            break;
        case AGENT_OP_KEY_EXISTS:
        case AGENT_OP_LIST_KEYS:
        case AGENT_OP_LIST_VALUES:
            w.Key(request.key);
            break;
        case AGENT_OP_GET_VALUE:
            w.Key(request.key);
            w.Str(request.name);
            break;
        case AGENT_OP_APPLY:
            w.U32(uint32_t(request.changes.size()));
            for (const Change& c : request.changes) {
                w.U8(c.kind);
                w.Key(c.key);
                // Creating or deleting a key needs nothing beyond the path, so those changes end
                // after the key. DecodeRequest tests the same kinds to know whether a name
                // follows.
                if (c.kind == AGENT_CHANGE_SET || c.kind == AGENT_CHANGE_DELETE_VALUE) {
                    w.Str(c.name);
                }
                if (c.kind == AGENT_CHANGE_SET) {
                    w.U32(c.value.type);
                    w.Blob(c.value.data);
                }
            }
            break;
        default:
            break;
    }
    return w.Take();
}

Request DecodeRequest(std::string_view body) {
    Reader r(body, "request");
    Request request;
    request.op = r.U8();
    switch (request.op) {
        case AGENT_OP_HELLO:
            request.version = r.U32();
            break;
        case AGENT_OP_KEY_EXISTS:
        case AGENT_OP_LIST_KEYS:
        case AGENT_OP_LIST_VALUES:
            request.key = r.Key();
            break;
        case AGENT_OP_GET_VALUE:
            request.key = r.Key();
            request.name = r.Str();
            break;
        case AGENT_OP_APPLY: {
            // kind, root, view and the path's count.
            const uint32_t n = r.Count(7);
            // The count was held against the bytes left, so this reserves at most one Change per 7
            // bytes of body.
            request.changes.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                Change c;
                c.kind = r.U8();
                c.key = r.Key();
                if (c.kind == AGENT_CHANGE_SET || c.kind == AGENT_CHANGE_DELETE_VALUE) {
                    c.name = r.Str();
                } else if (c.kind != AGENT_CHANGE_CREATE_KEY && c.kind != AGENT_CHANGE_DELETE_KEY) {
                    // An unknown kind cannot be skipped: its layout, and so the start of the next
                    // change, is not known.
                    r.Fail("unknown change kind " + std::to_string(c.kind));
                }
                if (c.kind == AGENT_CHANGE_SET) {
                    c.value.type = r.U32();
                    c.value.data = r.Blob();
                }
                request.changes.push_back(std::move(c));
            }
            break;
        }
        default:
            r.Fail("unknown request " + std::to_string(request.op));
    }
    r.End();
    return request;
}

// The status picks the layout first, and op matters only for AGENT_OK. AGENT_NOT_FOUND, and
// AGENT_OK to a key-exists or apply request, is the status byte alone.
std::string EncodeAnswer(uint8_t op, const Answer& answer) {
    Writer w;
    w.U8(answer.status);
    if (answer.status == AGENT_ERROR) {
        w.U8(answer.error.step);
        w.U32(answer.error.index);
        w.U32(answer.error.code);
        // Written as exactly 0 or 1, since DecodeAnswer refuses any other byte.
        w.U8(answer.error.restored ? 1 : 0);
        w.Str(answer.error.detail);
    } else if (answer.status == AGENT_BAD_REQUEST) {
        w.Str(answer.detail);
    } else if (answer.status == AGENT_OK) {
        switch (op) {
            case AGENT_OP_HELLO:
                w.U32(answer.version);
                w.U32(answer.bits);
                break;
            case AGENT_OP_LIST_KEYS:
                w.U32(uint32_t(answer.subkeys.size()));
                for (const auto& name : answer.subkeys) w.Str(name);
                break;
            case AGENT_OP_LIST_VALUES:
                w.U32(uint32_t(answer.values.size()));
                for (const auto& v : answer.values) {
                    w.Str(v.name);
                    w.U32(v.value.type);
                    w.Blob(v.value.data);
                }
                break;
            case AGENT_OP_GET_VALUE:
                w.U32(answer.value.type);
                w.Blob(answer.value.data);
                break;
            default:
                break;
        }
    }
    return w.Take();
}

Answer DecodeAnswer(uint8_t op, std::string_view body) {
    Reader r(body, "answer");
    Answer answer;
    answer.status = r.U8();
    switch (answer.status) {
        case AGENT_OK:
            switch (op) {
                case AGENT_OP_HELLO:
                    answer.version = r.U32();
                    answer.bits = r.U32();
                    break;
                case AGENT_OP_LIST_KEYS: {
                    // Each name holds at least one unit.
                    const uint32_t n = r.Count(6);
                    for (uint32_t i = 0; i < n; ++i) {
                        // The limit is tested on the count, before the name is built, so
                        // CheckKeyName need not look at the length's upper end.
                        answer.subkeys.push_back(r.Str(kMaxKeyNameUnits));
                        CheckKeyName(r, answer.subkeys.back());
                    }
                    CheckNamesDiffer(
                        r, n,
                        [&](uint32_t i) -> const std::u16string& { return answer.subkeys[i]; },
                        "subkeys");
                    break;
                }
                case AGENT_OP_LIST_VALUES: {
                    // The least a value takes is 4 bytes for the name's count, 4 for the type and
                    // 4 for the data's size; unlike a subkey, it may have an empty name.
                    const uint32_t n = r.Count(12);
                    bool unnamed = false;  // the key's default value
                    for (uint32_t i = 0; i < n; ++i) {
                        NamedValue v;
                        v.name = r.Str(kMaxValueNameUnits);
                        if (v.name.find(u'\0') != std::u16string::npos) {
                            r.Fail("a value name holding NUL");
                        }
                        // Cheap and early for the commonest nonsense.
                        if (v.name.empty() && std::exchange(unnamed, true)) {
                            // std::exchange hands back the old flag while setting it, so the first
                            // empty name passes and the second ends here.
                            r.Fail("two values of the same name");
                        }
                        v.value.type = r.U32();
                        v.value.data = r.Blob();
                        answer.values.push_back(std::move(v));
                    }
                    CheckNamesDiffer(
                        r, n,
                        [&](uint32_t i) -> const std::u16string& { return answer.values[i].name; },
                        "values");
                    break;
                }
                case AGENT_OP_GET_VALUE:
                    answer.value.type = r.U32();
                    answer.value.data = r.Blob();
                    break;
                default:
                    break;
            }
            break;
        case AGENT_NOT_FOUND:
            // Only a request that looks up a key or value can miss it.
            if (op == AGENT_OP_HELLO || op == AGENT_OP_APPLY) {
                r.Fail("\"not found\" does not answer this request");
            }
            break;
        case AGENT_ERROR: {
            answer.error.step = r.U8();
            answer.error.index = r.U32();
            answer.error.code = r.U32();
            const uint8_t restored = r.U8();
            if (restored > 1) r.Fail("restored flag " + std::to_string(restored));
            answer.error.restored = restored == 1;
            answer.error.detail = r.Str();
            break;
        }
        case AGENT_BAD_REQUEST:
            answer.detail = r.Str();
            break;
        default:
            r.Fail("unknown status " + std::to_string(answer.status));
    }
    // This also holds status-only answers to their one byte.
    r.End();
    return answer;
}

std::string Frame(std::string_view body) {
    if (body.empty() || body.size() > AGENT_MAX_FRAME) {
        throw ProtocolError("frame of " + std::to_string(body.size()) + " bytes");
    }
    std::string out(4, '\0');
    // Same byte order as Writer::U32: a body of 300 bytes gets 2C 01 00 00 in front, 304 bytes in
    // all.
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char((body.size() >> (8 * i)) & 0xFF);
    out += body;
    return out;
}

// All four header bytes must have been read already. The result lies between 1 and
// AGENT_MAX_FRAME, so the caller can size its buffer by it.
uint32_t FrameLength(const unsigned char header[4]) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(header[i]) << (8 * i);
    if (n == 0 || n > AGENT_MAX_FRAME) {
        throw ProtocolError("frame length " + std::to_string(n) + " out of range");
    }
    return n;
}

}  // namespace agent
