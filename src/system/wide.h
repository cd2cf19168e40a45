#pragma once

#include <string>
#include <string_view>

// Windows only: the system's wide (UTF-16) strings and our UTF-8 system spelling.
namespace kefan::wide {

// Invalid UTF-8 becomes U+FFFD.
std::wstring FromUtf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

}  // namespace kefan::wide
