/*
 * Keeps registry keys and values in one text file and serves the registry calls from it. Each call
 * turns its handle into a key path, loads the store and looks the key up by that path; a write
 * changes the loaded copy and saves the whole file again. Between calls only the handle table
 * stays in memory, so a call sees the file as it is at that moment. A file that cannot be parsed
 * leaves Load as nullopt, which the reading calls report as not found or no more items and the
 * writing calls as kBadStore.
 */
#include "system/registrystore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "system/files.h"

namespace kefan::reg {

namespace {

// File format, one record per line, every name and every byte string in hex ("-" when empty):
//   kefan-registry 1
//   key <path>
//   value <name> <type> <data>
// Values belong to the key line above them.
constexpr std::string_view kHeader = "kefan-registry 1";
// The store holds a few short values. A bigger file, or anything that is not a regular file
// (a pipe, a link to a device), is not ours to read: it counts as a store we cannot parse.
constexpr std::int64_t kMaxStoreBytes = 1 << 20;

// The data is raw bytes and may hold zero bytes: its length comes from the string, not from a
// terminator.
struct Value {
    std::string name;
    std::uint32_t type = 0;
    std::string data;
};

struct StoredKey {
    std::string path;  // "ROOT\\a\\b" as first created
    std::vector<Value> values;
};

using Store = std::vector<StoredKey>;

// Changes only the bytes A to Z, whatever the locale; bytes of 0x80 and above stay as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes must be compared first, because this form of std::equal reads as many characters from
// b as a has.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Two lowercase digits per byte, high half first, so the bytes "A-" become "412d". In hex a space
// or line break inside a name cannot split the record, and "-" gives an empty string a form that
// Unhex accepts.
std::string Hex(std::string_view bytes) {
    if (bytes.empty()) return "-";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte of 0x80 or more would otherwise shift to a negative index
        // into kDigits.
        const auto b = static_cast<std::uint8_t>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Accepts exactly what Hex writes. Uppercase digits, an odd length or an empty field give nullopt,
// and Load then refuses the whole file.
std::optional<std::string> Unhex(std::string_view text) {
    if (text == "-") return std::string();
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "4" and "1" give 4 * 16 + 1 = 65, the byte "A".
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// Splits at each single space without merging them: two spaces in a row give an empty field
// between them, and an empty line gives one empty field. Load relies on these exact counts. The
// fields are views into line, so line must stay unchanged while they are used.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos <= line.size()) {
        const std::size_t space = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, space - pos));
        pos = space + 1;
    }
    return fields;
}

// nullopt: the file is there but is not a store we can read.
std::optional<Store> Load() {
    std::string bytes;
    switch (ReadRegularFile(StorePath(), kMaxStoreBytes, bytes)) {
        // No file yet is a valid store without keys, so the first CreateKey can write one.
        case BoundedRead::Missing: return Store{};
        case BoundedRead::Refused: return std::nullopt;
        case BoundedRead::Read: break;
    }
    std::istringstream in(bytes);
    std::string line;
    // The first line must match byte for byte, so an empty file or another format number is
    // refused.
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    Store store;
    while (std::getline(in, line)) {
        const auto fields = Fields(line);
        if (fields.size() == 2 && fields[0] == "key") {
            auto path = Unhex(fields[1]);
            if (!path || path->empty()) return std::nullopt;
            store.push_back({std::move(*path), {}});
        } else if (fields.size() == 4 && fields[0] == "value" && !store.empty()) {
            auto name = Unhex(fields[1]);
            auto data = Unhex(fields[3]);
            const std::string type(fields[2]);
            if (!name || !data || type.empty() ||
                type.find_first_not_of("0123456789") != std::string::npos || type.size() > 10) {
                return std::nullopt;
            }
            // The checks above leave one to ten digits, so stoull neither throws nor overflows.
            // Ten digits can still exceed 32 bits: 4294967295 passes and 4294967296 is refused.
            const unsigned long long number = std::stoull(type);
            if (number > 0xFFFFFFFFull) return std::nullopt;
            store.back().values.push_back(
                {std::move(*name), static_cast<std::uint32_t>(number), std::move(*data)});
        } else if (!line.empty()) {
            // An unknown record, or a value before the first key, fails the whole load instead of
            // being skipped: Save writes only what was loaded, so a skipped line would be lost at
            // the next write.
            return std::nullopt;
        }
    }
    return store;
}

// Keys and values go out in vector order and Load reads them back in that order, which keeps the
// indexes of EnumValue stable from one write to the next. A value "a" of type 1 holding "b"
// becomes "value 61 1 62".
bool Save(const Store& store) {
    std::string out(kHeader);
    out += '\n';
    for (const StoredKey& key : store) {
        out += "key " + Hex(key.path) + '\n';
        for (const Value& value : key.values) {
            out += "value " + Hex(value.name) + ' ' + std::to_string(value.type) + ' ' +
                   Hex(value.data) + '\n';
        }
    }
    // A store we could not read back is not written.
    if (static_cast<std::int64_t>(out.size()) > kMaxStoreBytes) return false;
    return ReplaceFileAtomically(StorePath(), out);
}

// Null means the key is not a predefined root; PathOf and CloseKey then turn to the handle table.
const char* RootName(Key root) {
    switch (root) {
        case kClassesRoot: return "HKEY_CLASSES_ROOT";
        case kCurrentUser: return "HKEY_CURRENT_USER";
        case kLocalMachine: return "HKEY_LOCAL_MACHINE";
        case kUsers: return "HKEY_USERS";
        default: return nullptr;
    }
}

// Open handles and the key path each stands for.
std::map<Key, std::string>& Handles() {
    static std::map<Key, std::string> handles;
    return handles;
}

// Gives nullopt for a handle that was not given out or is already closed. A path does not prove
// that the key is still in the store, so callers look it up again after loading.
std::optional<std::string> PathOf(Key key) {
    if (const char* root = RootName(key)) return std::string(root);
    const auto found = Handles().find(key);
    if (found == Handles().end()) return std::nullopt;
    return found->second;
}

// parent's path joined with the sub-key's non-empty segments.
std::string Join(const std::string& parent, std::string_view subKey) {
    std::string path = parent;
    std::size_t pos = 0;
    // Leading, doubled and trailing backslashes leave empty segments, which add nothing: "\a\\b\"
    // below HKEY_USERS gives "HKEY_USERS\a\b". An empty subKey gives the parent's own path.
    while (pos <= subKey.size()) {
        const std::size_t slash = std::min(subKey.find('\\', pos), subKey.size());
        if (slash > pos) {
            path += '\\';
            path += subKey.substr(pos, slash - pos);
        }
        pos = slash + 1;
    }
    return path;
}

// Join puts a backslash before each segment, so a path without one is a bare root. CreateKey
// writes no record for a root, so roots must be let through without a lookup.
bool IsRootPath(const std::string& path) { return path.find('\\') == std::string::npos; }

// The pointer goes into the vector: it ends with the store and may dangle after a push_back. Null
// when no path matches.
StoredKey* FindKey(Store& store, const std::string& path) {
    const auto found = std::find_if(store.begin(), store.end(),
                                    [&](const StoredKey& key) { return SameName(key.path, path); });
    return found == store.end() ? nullptr : &*found;
}

// Handles count up from 0x1000, so a closed one does not come to name another key. The start keeps
// them clear of 0, which means no key, and below the root constants. Opening one key twice gives
// two handles, each closed separately.
Key NewHandle(std::string path) {
    static Key next = 0x1000;
    const Key handle = next++;
    Handles().emplace(handle, std::move(path));
    return handle;
}

// The named value of an open key; kFileNotFound in status when the key, the value or the
// store cannot be read.
std::optional<Value> FindValue(Key key, std::string_view name, long* status) {
    const auto path = PathOf(key);
    if (!path) {
        *status = kInvalidHandle;
        return std::nullopt;
    }
    auto store = Load();
    StoredKey* stored = store ? FindKey(*store, *path) : nullptr;
    if (stored) {
        for (const Value& value : stored->values) {
            if (SameName(value.name, name)) {
                *status = kSuccess;
                // Returned as a copy, since the loaded store ends with this function.
                return value;
            }
        }
    }
    *status = kFileNotFound;
    return std::nullopt;
}

}  // namespace

std::string StorePath() { return UserConfigFolder() + "/registry"; }

// On failure the result stays 0. The key needs a record of its own, which CreateKey also writes
// for each ancestor. An empty subKey gives a further handle to the parent, even to a root, and
// that handle needs its own CloseKey.
long OpenKey(Key parent, std::string_view subKey, Key* result) {
    *result = 0;
    const auto parentPath = PathOf(parent);
    if (!parentPath) return kInvalidHandle;
    std::string path = Join(*parentPath, subKey);
    if (!IsRootPath(path)) {
        auto store = Load();
        if (!store || !FindKey(*store, path)) return kFileNotFound;
    }
    *result = NewHandle(std::move(path));
    return kSuccess;
}

// Opens the key if it is there and creates it otherwise, without telling the caller which. The
// store is saved before a handle is made, so a failed write gives none.
long CreateKey(Key parent, std::string_view subKey, Key* result) {
    *result = 0;
    const auto parentPath = PathOf(parent);
    if (!parentPath) return kInvalidHandle;
    std::string path = Join(*parentPath, subKey);
    if (!IsRootPath(path)) {
        auto store = Load();
        if (!store) return kBadStore;
        if (!FindKey(*store, path)) {
            // Every missing parent is created with the key.
            for (std::size_t slash = path.find('\\'); slash != std::string::npos;
                 slash = path.find('\\', slash + 1)) {
                // For "HKEY_USERS\a\b" the first round ends at the second backslash and yields
                // "HKEY_USERS\a"; in the second, end is npos and substr takes the whole path. The
                // bare root is not among the ancestors.
                const std::size_t end = path.find('\\', slash + 1);
                const std::string ancestor = path.substr(0, end);
                if (!FindKey(*store, ancestor)) store->push_back({ancestor, {}});
            }
            if (!Save(*store)) return kWriteFault;
        }
    }
    *result = NewHandle(std::move(path));
    return kSuccess;
}

// Only drops the table entry: nothing needs flushing, because a successful write has already
// replaced the file. Closing a root succeeds and leaves it usable; closing another handle twice
// gives kInvalidHandle.
long CloseKey(Key key) {
    if (RootName(key)) return kSuccess;
    return Handles().erase(key) ? kSuccess : kInvalidHandle;
}

// Callers count index up from 0 until kNoMoreItems, which is also the answer for a root without
// values, a key that is gone or an unreadable store.
long EnumValue(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize,
               std::uint32_t* type) {
    const auto path = PathOf(key);
    if (!path) return kInvalidHandle;
    auto store = Load();
    StoredKey* stored = store ? FindKey(*store, *path) : nullptr;
    if (!stored || index >= stored->values.size()) return kNoMoreItems;
    const Value& value = stored->values[index];
    // A name of 5 bytes needs a size of at least 6 and comes back with 5, so the caller must set
    // nameSize to the buffer size again before the next call.
    if (!name || !nameSize || value.name.size() + 1 > *nameSize) return kMoreData;
    std::memcpy(name, value.name.data(), value.name.size());
    name[value.name.size()] = '\0';
    *nameSize = static_cast<std::uint32_t>(value.name.size());
    if (type) *type = value.type;
    return kSuccess;
}

// The type is written once the value is found, so it is set even when the answer is kMoreData.
// Data comes back as stored, with no terminating zero added.
long QueryValue(Key key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                std::uint32_t* dataSize) {
    long status = kSuccess;
    const auto value = FindValue(key, name, &status);
    if (!value) return status;
    if (type) *type = value->type;
    const auto size = static_cast<std::uint32_t>(value->data.size());
    if (data) {
        // A buffer without a stated size counts as too small, and nothing is copied.
        if (!dataSize || *dataSize < size) {
            if (dataSize) *dataSize = size;
            return kMoreData;
        }
        std::memcpy(data, value->data.data(), size);
    }
    if (dataSize) *dataSize = size;
    return kSuccess;
}

long SetValue(Key key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
              std::uint32_t size) {
    const auto path = PathOf(key);
    if (!path) return kInvalidHandle;
    if (size > 0 && !data) return kWriteFault;
    auto store = Load();
    if (!store) return kBadStore;
    StoredKey* stored = FindKey(*store, *path);
    if (!stored) {
        // The key was removed behind our back, or is a root, which holds no values here.
        if (IsRootPath(*path)) return kFileNotFound;
        store->push_back({*path, {}});
        stored = &store->back();
    }
    // The length is passed along, so zero bytes inside the data are kept. Null data with size 0
    // stores an empty value.
    std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : "";
    const auto found = std::find_if(stored->values.begin(), stored->values.end(),
                                    [&](const Value& value) { return SameName(value.name, name); });
    // Replacing in place keeps the value's index and the spelling of its name as first written; a
    // new value goes to the end.
    if (found != stored->values.end()) {
        found->type = type;
        found->data = std::move(bytes);
    } else {
        stored->values.push_back({std::string(name), type, std::move(bytes)});
    }
    return Save(*store) ? kSuccess : kWriteFault;
}

}  // namespace kefan::reg
