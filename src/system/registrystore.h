#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The registry calls. On Windows they are the system's own registry calls (names and text data
// in program text, see registry_windows.cpp). On Linux they go over a small per-user store in
// the user's configuration folder, with the original calls' semantics: keys addressed by
// backslash paths below four predefined roots, compared without regard to ASCII case and
// created with every missing parent; a default value under the empty name; values of any type
// number holding bytes. Every write replaces the store
// file atomically. A store file that cannot be parsed is never overwritten: reads find nothing
// and writes fail. The same holds for a store path that is not a regular file, or a file over
// 1 MiB; it is opened without blocking and left alone. A write that would make the store
// bigger than that fails.
namespace kefan::reg {

using Key = std::uintptr_t;  // 0: no key

inline constexpr Key kClassesRoot = 0x80000000;
inline constexpr Key kCurrentUser = 0x80000001;
inline constexpr Key kLocalMachine = 0x80000002;
inline constexpr Key kUsers = 0x80000003;

// Result codes, as the original calls return them (on Windows any other code the system gives
// passes through).
inline constexpr long kSuccess = 0;
inline constexpr long kFileNotFound = 2;
inline constexpr long kInvalidHandle = 6;
inline constexpr long kMoreData = 234;
inline constexpr long kNoMoreItems = 259;
inline constexpr long kBadStore = 1009;
inline constexpr long kWriteFault = 29;

long OpenKey(Key parent, std::string_view subKey, Key* result);
long CreateKey(Key parent, std::string_view subKey, Key* result);
long CloseKey(Key key);

// The value at index in the key's order of creation. nameSize: the buffer size in bytes on
// entry (the name and its zero byte must fit, else kMoreData), the name's length on success.
// Type is written only on success.
long EnumValue(Key key, std::uint32_t index, char* name, std::uint32_t* nameSize,
               std::uint32_t* type);
// Without data, reports the size only; with a buffer too small, kMoreData and the size.
long QueryValue(Key key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                std::uint32_t* dataSize);
long SetValue(Key key, std::string_view name, std::uint32_t type, const std::uint8_t* data,
              std::uint32_t size);

// The store file: "registry" in the program's user configuration folder; "" on Windows.
std::string StorePath();

}  // namespace kefan::reg
