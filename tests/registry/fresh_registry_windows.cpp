/*
 * Works on the real Windows registry: construction saves the navigation sound's default value and
 * then clears the test keys, and destruction clears them again before writing the saved value
 * back.
 */
#include "fresh_registry.h"

#include <windows.h>

#include <vector>

namespace {

const wchar_t* const kTestKeys[][2] = {
    {L"HKCU", L"Software\\kefan-test"},
    {L"HKCR", L"kefan-test"},
    {L"HKLM", L"Software\\kefan-test"},
    {L"HKU", L".DEFAULT\\Software\\kefan-test"},
};
const wchar_t* const kSound = L"AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";

// A name other than the first three falls through to HKEY_USERS.
HKEY Root(const wchar_t* name) {
    const std::wstring root = name;
    if (root == L"HKCU") return HKEY_CURRENT_USER;
    if (root == L"HKCR") return HKEY_CLASSES_ROOT;
    if (root == L"HKLM") return HKEY_LOCAL_MACHINE;
    return HKEY_USERS;
}

struct Value {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

Value ReadSound() {
    Value value;
    DWORD size = 0;
    // With no buffer this call only reports the size; RRF_NOEXPAND keeps environment references
    // unexpanded, so the original text can be restored.
    if (::RegGetValueW(HKEY_CURRENT_USER, kSound, L"", RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                       nullptr, &size) != ERROR_SUCCESS) {
        return value;
    }
    value.data.resize(size);
    value.present = ::RegGetValueW(HKEY_CURRENT_USER, kSound, L"", RRF_RT_ANY | RRF_NOEXPAND,
                                   &value.type, value.data.data(), &size) == ERROR_SUCCESS;
    // The second call sets size to the bytes copied, which may be fewer than first reported.
    value.data.resize(size);
    return value;
}

}  // namespace

struct FreshRegistry::Saved {
    Value sound;
};

FreshRegistry::FreshRegistry() : m_saved(std::make_unique<Saved>()) {
    m_saved->sound = ReadSound();
    // Must follow ReadSound, because Clear deletes that value.
    Clear();
}

FreshRegistry::~FreshRegistry() {
    Clear();
    // A value that was absent at the start stays absent.
    if (m_saved->sound.present) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSound, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr) == ERROR_SUCCESS) {
            ::RegSetValueExW(key, L"", 0, m_saved->sound.type, m_saved->sound.data.data(),
                             static_cast<DWORD>(m_saved->sound.data.size()));
            ::RegCloseKey(key);
        }
    }
}

void FreshRegistry::Clear() {
    for (const auto& key : kTestKeys) ::RegDeleteTreeW(Root(key[0]), key[1]);
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSound, L"");
}

std::string FreshRegistry::Snapshot() const {
    const Value sound = ReadSound();
    // The type prefix tells a present but empty string, "1:", from "absent".
    std::string out = sound.present ? std::to_string(sound.type) + ":" : "absent";
    out.append(sound.data.begin(), sound.data.end());
    return out;
}
