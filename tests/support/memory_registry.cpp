// The in-memory test registry: a tree of keys by folded name.

#include "memory_registry.h"

#include <map>

#include "cp1252.h"
#include "error.h"
#include "wine_reg_format.h"

namespace {

// Children are held by value in a std::map, which does not move its elements when others are
// added, so a Node pointer stays valid while the tree grows. The map keys are folded for lookup;
// the spelling as first written is kept beside them.
struct Node {
    std::string name;
    std::map<std::string, Node> children;                            // by folded name
    std::map<std::string, std::pair<std::string, RegValue>> values;  // by folded name
};

}  // namespace

struct MemoryRegistry::Impl {
    // Indexed by int(root), so a RegRoot must be 0 or 1.
    Node roots[2];
    std::optional<std::string> failNextApply;
    int failOnWrite = 0;  // counts down; the write that reaches zero fails
    std::string failOnWriteMessage;

    // Walks down one path part at a time and gives up with null at the first that is missing. It
    // adds nothing, which is why the read methods use it and not Create. A path without parts
    // yields the root itself.
    Node* Find(RegRoot root, const std::string& path) {
        Node* node = &roots[int(root)];
        for (const auto& part : RegSplitPath(path)) {
            auto it = node->children.find(RegFoldName(part));
            if (it == node->children.end()) return nullptr;
            node = &it->second;
        }
        return node;
    }

    // Like Find, but operator[] makes each missing key on the way; keys that exist keep their
    // contents, so a repeated call changes nothing.
    Node& Create(RegRoot root, const std::string& path) {
        Node* node = &roots[int(root)];
        for (const auto& part : RegSplitPath(path)) {
            Node& child = node->children[RegFoldName(part)];
            // Spellings that fold alike share one node, and the first one written stays the name
            // that SubKeyNames returns.
            if (child.name.empty()) child.name = part;
            node = &child;
        }
        return *node;
    }

    void Set(RegRoot root, const std::string& path, const std::string& name, RegValue value) {
        auto& slot = Create(root, path).values[RegFoldName(name)];
        if (slot.first.empty()) slot.first = name;
        slot.second = std::move(value);
    }
};

MemoryRegistry::MemoryRegistry() : impl_(new Impl) {}
MemoryRegistry::~MemoryRegistry() = default;

bool MemoryRegistry::KeyExists(RegRoot root, const std::string& path) {
    return impl_->Find(root, path) != nullptr;
}

std::vector<std::string> MemoryRegistry::SubKeyNames(RegRoot root, const std::string& path) {
    std::vector<std::string> names;
    if (Node* node = impl_->Find(root, path)) {
        // The names come out in the order of their folded form, as the map sorts them. A missing
        // key gives the same empty list as a key without subkeys.
        for (const auto& [folded, child] : node->children) names.push_back(child.name);
    }
    return names;
}

std::optional<RegValue> MemoryRegistry::GetValue(RegRoot root, const std::string& path,
                                                 const std::string& name) {
    Node* node = impl_->Find(root, path);
    // A missing key and a missing value both give nullopt; KeyExists tells them apart.
    if (!node) return std::nullopt;
    auto it = node->values.find(RegFoldName(name));
    if (it == node->values.end()) return std::nullopt;
    return it->second.second;
}

bool MemoryRegistry::CanWrite(RegRoot) {
    return true;
}

void MemoryRegistry::CheckWrite(const RegChange&) {
    // After FailOnWrite(2, ...) the first call takes 2 to 1 and passes, the second reaches 0 and
    // throws. The counter then stays at 0, so later writes pass.
    if (impl_->failOnWrite > 0 && --impl_->failOnWrite == 0) {
        throw PlatformError(impl_->failOnWriteMessage);
    }
}

void MemoryRegistry::Apply(const std::vector<RegChange>& changes) {
    if (impl_->failNextApply) {
        // Copied first because reset() destroys the stored string. The failure strikes once,
        // before a change is made, and an empty list triggers it too.
        const std::string message = *impl_->failNextApply;
        impl_->failNextApply.reset();
        throw PlatformError(message);
    }
    // An empty list does not count in applyCount.
    if (changes.empty()) return;
    for (const auto& change : changes) {
        // A change without a value name only creates its key. CheckWrite is not called from here,
        // so Apply leaves the FailOnWrite countdown alone.
        if (change.valueName) {
            impl_->Set(change.root, change.path, *change.valueName, change.value);
        } else {
            impl_->Create(change.root, change.path);
        }
    }
    ++applyCount;
}

void MemoryRegistry::CreateKey(RegRoot root, const std::string& path) {
    impl_->Create(root, path);
}

void MemoryRegistry::SetValue(RegRoot root, const std::string& path, const std::string& name,
                              RegValue value) {
    impl_->Set(root, path, name, std::move(value));
}

void MemoryRegistry::SetString(RegRoot root, const std::string& path, const std::string& name,
                               const std::string& cp1252) {
    std::u16string units = Cp1252ToUtf16(cp1252);
    // The terminator is part of the stored data: "ab" is stored as three units, and an empty
    // string as one.
    units.push_back(u'\0');
    SetValue(root, path, name, RegValue{regtype::Sz, winereg::BytesFromUtf16(units)});
}

void MemoryRegistry::SetDword(RegRoot root, const std::string& path, const std::string& name,
                              uint32_t v) {
    std::string data(4, '\0');
    // Lowest byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) data[i] = char((v >> (8 * i)) & 0xFF);
    SetValue(root, path, name, RegValue{regtype::Dword, std::move(data)});
}

void MemoryRegistry::SetBinary(RegRoot root, const std::string& path, const std::string& name,
                               const std::string& bytes) {
    SetValue(root, path, name, RegValue{regtype::Binary, bytes});
}

void MemoryRegistry::FailNextApply(const std::string& message) {
    impl_->failNextApply = message;
}

void MemoryRegistry::FailOnWrite(int n, const std::string& message) {
    impl_->failOnWrite = n;
    impl_->failOnWriteMessage = message;
}
