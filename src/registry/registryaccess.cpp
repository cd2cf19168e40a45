#include "registry/registryaccess.h"

#include <cstdlib>
#include <vector>

#include "system/gbk.h"

namespace kefan {

namespace {

struct Root {
    const char* name;
    reg::Key key;
};
constexpr Root kRoots[] = {
    {"HKEY_CLASSES_ROOT", reg::kClassesRoot},
    {"HKEY_CURRENT_USER", reg::kCurrentUser},
    {"HKEY_LOCAL_MACHINE", reg::kLocalMachine},
    {"HKEY_USERS", reg::kUsers},
};

std::string TypeLabel(long type) {
    // The labels are the original program's own texts, odd expand-string label included.
    switch (type) {
        case 0: return Utf8ToGbk("REG_NONE - 字节集，值为：");
        case 1: return Utf8ToGbk("REG_SZ - 字符串值，值为：");
        case 2: return Utf8ToGbk("REG_REG_EXPAND_SZ - 可扩充字符串值，值为：");
        case 3: return Utf8ToGbk("REG_BINARY - 二进制，值为：");
        case 4: return Utf8ToGbk("REG_DWORD - DWORD，值为：");
        case 7: return Utf8ToGbk("REG_MULTI_SZ - 多字符串值，值为：");
        default: return {};
    }
}

std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

reg::Key RegistryAccess::OpenKeyByPath(const std::string& path, bool create) const {
    const std::size_t slash = path.find('\\');
    if (slash == std::string::npos) return 0;
    const std::string rootName = path.substr(0, slash);
    reg::Key root = 0;
    for (const Root& candidate : kRoots) {
        if (rootName == candidate.name) root = candidate.key;
    }
    if (root == 0) return 0;
    const std::string subKey = path.substr(slash + 1);
    reg::Key key = 0;
    const long status =
        create ? reg::CreateKey(root, subKey, &key) : reg::OpenKey(root, subKey, &key);
    return status == reg::kSuccess ? key : 0;
}

// A key that cannot be opened or has no values describes as REG_NONE; a value not found after
// at least one enumerated value describes as "".
std::string RegistryAccess::DescribeValueType(const std::string& path,
                                              const std::string& valueName) const {
    const reg::Key key = OpenKeyByPath(path, false);
    long type = 0;
    for (std::uint32_t index = 0;; ++index) {
        if (index > 0) type = -1;
        char name[256];
        std::uint32_t nameSize = sizeof name;
        std::uint32_t found = 0;
        if (reg::EnumValue(key, index, name, &nameSize, &found) != reg::kSuccess) break;
        type = found;
        if (std::string(name, nameSize) == valueName) break;
    }
    if (key != 0) reg::CloseKey(key);
    const std::string label = TypeLabel(type);
    return label.empty() ? label : label + std::to_string(type);
}

std::string RegistryAccess::ReadValue(const std::string& path, const std::string& valueName,
                                      std::uint32_t& type) const {
    const reg::Key key = OpenKeyByPath(path, false);
    if (key == 0) return {};
    std::uint32_t size = 0;
    reg::QueryValue(key, valueName, &type, nullptr, &size);
    std::string data(size, '\0');
    const long status =
        reg::QueryValue(key, valueName, &type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
    reg::CloseKey(key);
    if (status != reg::kSuccess) return {};
    data.resize(size);
    return data;
}

bool RegistryAccess::WriteValue(const std::string& path, const std::string& valueName,
                                const std::string& data, std::uint32_t type) const {
    const reg::Key key = OpenKeyByPath(path, true);
    if (key == 0) return false;
    const long status =
        reg::SetValue(key, valueName, type,
                      data.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(data.data()),
                      static_cast<std::uint32_t>(data.size()));
    reg::CloseKey(key);
    return status == reg::kSuccess;
}

bool SilenceNavigationClick() {
    const RegistryAccess registry;
    const std::string path =
        "HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
    std::uint32_t storedType = 0;
    const std::string current = UpToZero(registry.ReadValue(path, "", storedType));
    if (TrimSpaces(current).empty()) return false;
    // Silenced by an earlier run (or a sound file whose name really ends in 1).
    if (current.back() == '1') return true;
    const std::string number = TextAfterLast(registry.DescribeValueType(path, ""), Utf8ToGbk("："));
    const auto type = static_cast<std::uint32_t>(std::strtod(number.c_str(), nullptr));
    return registry.WriteValue(path, "", current + "1", type);
}

}  // namespace kefan
