#pragma once

#include <cstdint>
#include <string>

#include "system/registrystore.h"

namespace kefan {

// Registry access by full key paths such as "HKEY_CURRENT_USER\\Software\\x": the first segment
// names the root. Stateless; texts are GBK.
class RegistryAccess {
public:
    // 0 when the root name is unknown (compared exactly) or the key cannot be opened or
    // created. The caller closes the key.
    reg::Key OpenKeyByPath(const std::string& path, bool create) const;
    // A fixed label and the type's number, e.g. "REG_SZ - 字符串值，值为：1"; see the .cpp for
    // what a missing key or value gives.
    std::string DescribeValueType(const std::string& path, const std::string& valueName) const;
    // The value's bytes, "" when the key or value cannot be read; type receives the stored type.
    std::string ReadValue(const std::string& path, const std::string& valueName,
                          std::uint32_t& type) const;
    bool WriteValue(const std::string& path, const std::string& valueName, const std::string& data,
                    std::uint32_t type) const;
};

// Appends "1" to the file name of the browser's navigation sound so that it no longer plays.
// True when it is silenced (now or by an earlier run).
bool SilenceNavigationClick();

}  // namespace kefan
