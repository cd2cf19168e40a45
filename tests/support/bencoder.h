#pragma once

// A tiny bencoder for building fixtures in tests. Dictionaries keep the order they are given
// in, so tests can write unsorted or repeated keys on purpose.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace bencoder {

inline std::string I(std::int64_t value) { return "i" + std::to_string(value) + "e"; }

inline std::string S(const std::string& bytes) {
    return std::to_string(bytes.size()) + ":" + bytes;
}

inline std::string L(std::initializer_list<std::string> elements) {
    std::string out = "l";
    for (const auto& e : elements) out += e;
    return out + "e";
}

inline std::string D(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string out = "d";
    for (const auto& [key, value] : entries) out += S(key) + value;
    return out + "e";
}

}  // namespace bencoder
