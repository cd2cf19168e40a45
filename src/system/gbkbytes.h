#pragma once

// Byte classes of GB18030 text and the fault rules that both conversions share, so that every
// system turns the same malformed input into the same replacement characters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kefan::gbk {

inline constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";         // U+FFFD
inline constexpr std::string_view kReplacementGb18030 = "\x84\x31\xa4\x37";  // U+FFFD

inline std::uint8_t ByteAt(std::string_view text, std::size_t pos) {
    return static_cast<std::uint8_t>(text[pos]);
}

inline bool IsLeadByte(std::uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }
inline bool IsDigitByte(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x39; }
inline bool IsTrailByte(std::uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

inline bool StartsWithFourByteCode(std::string_view text) {
    return text.size() >= 4 && IsLeadByte(ByteAt(text, 0)) && IsDigitByte(ByteAt(text, 1)) &&
           IsLeadByte(ByteAt(text, 2)) && IsDigitByte(ByteAt(text, 3));
}

// Bytes in the character at pos. A lead byte that starts no complete character stands alone,
// so the ASCII byte after it is still found by searches, as it survives decoding.
inline std::size_t CharacterLength(std::string_view text, std::size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (rest.size() < 2 || !IsLeadByte(ByteAt(rest, 0))) return 1;
    if (StartsWithFourByteCode(rest)) return 4;
    return IsTrailByte(ByteAt(rest, 1)) ? 2 : 1;
}

// Bytes to drop where UTF-8 cannot be converted: a whole character GB18030 cannot hold, otherwise
// the longest prefix of a valid sequence (at least one byte), so one fault gives one U+FFFD.
inline std::size_t Utf8FaultLength(std::string_view rest) {
    const std::uint8_t lead = ByteAt(rest, 0);
    std::size_t continuation = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    }
    std::size_t length = 1;
    while (length <= continuation && length < rest.size()) {
        const std::uint8_t byte = ByteAt(rest, length);
        if (byte < low || byte > high) break;
        low = 0x80;
        high = 0xBF;
        ++length;
    }
    return length;
}

// A complete four-byte code without a character is one character, so one U+FFFD: restarting
// inside it would turn its digit bytes into text.
inline std::size_t Gb18030FaultLength(std::string_view rest) {
    return StartsWithFourByteCode(rest) ? 4 : 1;
}

// Appends the UTF-8 form of a code point.
inline void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace kefan::gbk
