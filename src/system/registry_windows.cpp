#include <windows.h>

#include <cstring>
#include <vector>

#include "system/files.h"
#include "system/gbk.h"
#include "system/registrystore.h"
#include "system/wide.h"

// The registry calls over the system's registry. Names and string data are program text (GBK)
// on our side and wide text on the system's; other data passes as bytes. Text is stored with
// one terminating zero character, as Windows programs expect, and read without it, so that
// what is written reads back unchanged, as in the Linux store.
namespace kefan::reg {

namespace {

// Value data larger than this is not ours: the one value we edit is a file name.
constexpr DWORD kMaxDataBytes = 1 << 20;
constexpr DWORD kMaxNameChars = 16384;

HKEY Handle(Key key) {
    switch (key) {
        case kClassesRoot: return HKEY_CLASSES_ROOT;
        case kCurrentUser: return HKEY_CURRENT_USER;
        case kLocalMachine: return HKEY_LOCAL_MACHINE;
        case kUsers: return HKEY_USERS;
        default: return reinterpret_cast<HKEY>(key);
    }
}

bool IsRoot(Key key) {
    return key == kClassesRoot || key == kCurrentUser || key == kLocalMachine || key == kUsers;
}

std::wstring Wide(std::string_view gbk) { return wide::FromUtf8(GbkToUtf8(gbk)); }

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The value as the ANSI calls would give it: text types in program text, with the zero
// characters the value holds.
long Fetch(Key key, std::string_view name, DWORD& type, std::string& data) {
    const std::wstring wideName = Wide(name);
    DWORD size = 0;
    long status = ::RegQueryValueExW(Handle(key), wideName.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return status;
    if (size > kMaxDataBytes) return ERROR_MORE_DATA;
    std::vector<BYTE> bytes(size + sizeof(wchar_t));
    status = ::RegQueryValueExW(Handle(key), wideName.c_str(), nullptr, &type, bytes.data(), &size);
    if (status != ERROR_SUCCESS) return status;
    if (!IsText(type)) {
        data.assign(reinterpret_cast<const char*>(bytes.data()), size);
        return ERROR_SUCCESS;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    // SetValue stored the terminating zero that Windows expects of text; it is not the text's.
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    // Converted piece by piece, so the zero characters the value holds stay zero bytes.
    std::string withZeros;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\0') continue;
        withZeros += Utf8ToGbk(wide::ToUtf8(std::wstring_view(text).substr(from, i - from)));
        withZeros += '\0';
        from = i + 1;
    }
    withZeros += Utf8ToGbk(wide::ToUtf8(std::wstring_view(text).substr(from)));
    data = std::move(withZeros);
    return ERROR_SUCCESS;
}

}  // namespace

std::string StorePath() { return {}; }

long OpenKey(Key parent, std::string_view subKey, Key* result) {
    *result = 0;
    HKEY key = nullptr;
    const long status =
        ::RegOpenKeyExW(Handle(parent), Wide(subKey).c_str(), 0, MAXIMUM_ALLOWED, &key);
    if (status == ERROR_SUCCESS) *result = reinterpret_cast<Key>(key);
    return status;
}

long CreateKey(Key parent, std::string_view subKey, Key* result) {
    *result = 0;
    HKEY key = nullptr;
    const long status = ::RegCreateKeyExW(Handle(parent), Wide(subKey).c_str(), 0, nullptr, 0,
                                          MAXIMUM_ALLOWED, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) *result = reinterpret_cast<Key>(key);
    return status;
}

long CloseKey(Key key) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    return ::RegCloseKey(Handle(key));
}

long EnumValue(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize,
               std::uint32_t* type) {
    std::vector<wchar_t> buffer(kMaxNameChars + 1);
    DWORD chars = static_cast<DWORD>(buffer.size());
    DWORD stored = 0;
    const long status = ::RegEnumValueW(Handle(key), index, buffer.data(), &chars, nullptr, &stored,
                                        nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const std::string text = Utf8ToGbk(wide::ToUtf8(std::wstring_view(buffer.data(), chars)));
    if (!name || !nameSize || text.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, text.data(), text.size());
    name[text.size()] = '\0';
    *nameSize = static_cast<std::uint32_t>(text.size());
    if (type) *type = stored;
    return ERROR_SUCCESS;
}

long QueryValue(Key key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                std::uint32_t* dataSize) {
    DWORD stored = 0;
    std::string bytes;
    const long status = Fetch(key, name, stored, bytes);
    if (status != ERROR_SUCCESS) return status;
    if (type) *type = stored;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (data) {
        if (!dataSize || *dataSize < size) {
            if (dataSize) *dataSize = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, bytes.data(), size);
    }
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
}

long SetValue(Key key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
              std::uint32_t size) {
    if (size > 0 && !data) return ERROR_WRITE_FAULT;
    const std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : "";
    std::wstring text;
    const BYTE* out = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD outSize = size;
    if (IsText(type)) {
        // Zero bytes stay zero characters.
        std::size_t from = 0;
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            if (i < bytes.size() && bytes[i] != '\0') continue;
            text += wide::FromUtf8(GbkToUtf8(std::string_view(bytes).substr(from, i - from)));
            if (i < bytes.size()) text += L'\0';
            from = i + 1;
        }
        // Text values end in a zero character on Windows; Fetch takes it off again.
        text += L'\0';
        out = reinterpret_cast<const BYTE*>(text.data());
        outSize = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    }
    return ::RegSetValueExW(Handle(key), Wide(name).c_str(), 0, type, outSize > 0 ? out : nullptr,
                            outSize);
}

}  // namespace kefan::reg
