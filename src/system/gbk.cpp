#include "system/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace kefan {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xef\xbf\xbd";         // U+FFFD
constexpr std::string_view kReplacementGb18030 = "\x84\x31\xa4\x37";  // U+FFFD

std::uint8_t ByteAt(std::string_view text, std::size_t pos) {
    return static_cast<std::uint8_t>(text[pos]);
}

bool IsLeadByte(std::uint8_t byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
bool IsDigitByte(std::uint8_t byte) {
    return byte >= 0x30 && byte <= 0x39;
}
bool IsTrailByte(std::uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

bool StartsWithFourByteCode(std::string_view text) {
    return text.size() >= 4 && IsLeadByte(ByteAt(text, 0)) && IsDigitByte(ByteAt(text, 1)) &&
           IsLeadByte(ByteAt(text, 2)) && IsDigitByte(ByteAt(text, 3));
}

// Bytes in the character at pos. A lead byte that starts no complete character stands alone,
// so the ASCII byte after it is still found by searches, as it survives decoding.
std::size_t CharacterLength(std::string_view text, std::size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (rest.size() < 2 || !IsLeadByte(ByteAt(rest, 0))) return 1;
    if (StartsWithFourByteCode(rest)) return 4;
    return IsTrailByte(ByteAt(rest, 1)) ? 2 : 1;
}

// Bytes to drop where iconv rejects UTF-8: a whole character GB18030 cannot hold, otherwise the
// longest prefix of a valid sequence (at least one byte), so one fault gives one U+FFFD.
std::size_t Utf8FaultLength(std::string_view rest) {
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

// glibc rejects some complete four-byte codes (unassigned ones); they are one character, so
// one U+FFFD, and restarting inside them would turn their digit bytes into text.
std::size_t Gb18030FaultLength(std::string_view rest) {
    return StartsWithFourByteCode(rest) ? 4 : 1;
}

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (IsOpen()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string Convert(std::string_view in, std::string_view replacement,
                        std::size_t (*faultLength)(std::string_view)) const {
        std::string out;
        out.reserve(in.size() + in.size() / 2);
        if (!IsOpen()) {
            // Without gconv modules keep at least the ASCII text.
            for (std::size_t pos = 0; pos < in.size();) {
                if (ByteAt(in, pos) < 0x80) {
                    out += in[pos++];
                } else {
                    out += replacement;
                    pos += faultLength(in.substr(pos));
                }
            }
            return out;
        }
        // A conversion cut short by an error must not leave state behind for the next one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // glibc's iconv only reads the input despite the non-const pointer.
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char chunk[4096];
        while (inLeft > 0) {
            char* outPtr = chunk;
            std::size_t outLeft = sizeof(chunk);
            const std::size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
            if (result != static_cast<std::size_t>(-1) || error == E2BIG) continue;
            // EILSEQ or EINVAL (the whole input is given, so a cut-off sequence is final).
            out += replacement;
            const std::size_t skip = faultLength(std::string_view(inPtr, inLeft));
            inPtr += skip;
            inLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    iconv_t m_cd;
};

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    static const Converter encoder("GB18030", "UTF-8");
    return encoder.Convert(utf8, kReplacementGb18030, Utf8FaultLength);
}

std::string GbkToUtf8(std::string_view gbk) {
    static const Converter decoder("UTF-8", "GB18030");
    return decoder.Convert(gbk, kReplacementUtf8, Gb18030FaultLength);
}

std::string FirstBytes(std::string_view text, std::int64_t n) {
    if (n <= 0) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string LastBytes(std::string_view text, std::int64_t n) {
    if (n <= 0) return {};
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(n));
    return std::string(text.substr(text.size() - count));
}

std::int64_t FindText(std::string_view text, std::string_view needle, std::int64_t from) {
    from = std::max<std::int64_t>(from, 0);
    if (static_cast<std::uint64_t>(from) > text.size()) return -1;
    if (needle.empty()) return from;
    // start walks the character starts and never moves back, so the scan stays linear.
    std::size_t start = 0;
    std::size_t candidate = text.find(needle, static_cast<std::size_t>(from));
    while (candidate != std::string_view::npos) {
        while (start < candidate) start += CharacterLength(text, start);
        if (start == candidate) return static_cast<std::int64_t>(candidate);
        candidate = text.find(needle, start);
    }
    return -1;
}

std::int64_t FindLastText(std::string_view text, std::string_view needle) {
    if (needle.empty()) return static_cast<std::int64_t>(text.size());
    std::int64_t last = -1;
    std::size_t start = 0;
    std::size_t candidate = text.find(needle);
    while (candidate != std::string_view::npos) {
        while (start < candidate) start += CharacterLength(text, start);
        if (start == candidate) last = static_cast<std::int64_t>(candidate);
        candidate = text.find(needle, std::max(candidate + 1, start));
    }
    return last;
}

std::string TextBetween(std::string_view text, std::string_view open, std::string_view close) {
    // 1-based positions, as the original runtime counts them. A missing open marker leaves the
    // start at its own length minus one, so a two-byte marker then searches the whole text.
    const std::int64_t openPos = FindText(text, open);
    const std::int64_t p = openPos < 0 ? -1 : openPos + 1;
    const std::int64_t start = p + static_cast<std::int64_t>(open.size());
    const auto size = static_cast<std::int64_t>(text.size());
    if (start < 1 || start > size) return {};
    const std::string_view rest = text.substr(static_cast<std::size_t>(start - 1));
    const std::int64_t closePos = FindText(rest, close);
    if (closePos <= 0) return {};
    return std::string(rest.substr(0, static_cast<std::size_t>(closePos)));
}

std::string TextAfterLast(std::string_view text, std::string_view marker) {
    const std::int64_t pos = FindLastText(text, marker);
    if (pos < 0) return {};
    return std::string(text.substr(static_cast<std::size_t>(pos) + marker.size()));
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (std::size_t pos = 0; pos < out.size();) {
        const std::size_t length = CharacterLength(out, pos);
        if (length == 1 && out[pos] >= 'A' && out[pos] <= 'Z') {
            out[pos] = static_cast<char>(out[pos] - 'A' + 'a');
        }
        pos += length;
    }
    return out;
}

std::string TrimSpaces(std::string_view text) {
    // Walk whole characters: the bytes 0xA1 0xA1 may also be the end of one character followed
    // by the start of the next.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = CharacterLength(text, pos);
        const bool space =
            (length == 1 && ByteAt(text, pos) == ' ') ||
            (length == 2 && ByteAt(text, pos) == 0xA1 && ByteAt(text, pos + 1) == 0xA1);
        if (!space) {
            begin = std::min(begin, pos);
            end = pos + length;
        }
        pos += length;
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool MatchesIgnoringCase(std::string_view text, std::size_t pos, std::string_view needle) {
    if (text.size() - pos < needle.size()) return false;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (AsciiLower(text[pos + i]) != AsciiLower(needle[i])) return false;
    }
    return true;
}

}  // namespace

std::int64_t FindTextIgnoringCase(std::string_view text, std::string_view needle,
                                  std::int64_t from) {
    from = std::max<std::int64_t>(from, 0);
    if (static_cast<std::uint64_t>(from) > text.size()) return -1;
    std::size_t pos = 0;
    while (pos < static_cast<std::size_t>(from)) pos += CharacterLength(text, pos);
    for (; pos <= text.size(); pos += pos < text.size() ? CharacterLength(text, pos) : 1) {
        if (MatchesIgnoringCase(text, pos, needle)) return static_cast<std::int64_t>(pos);
    }
    return -1;
}

std::string ReplaceAllIgnoringCase(std::string_view text, std::string_view needle,
                                   std::string_view replacement) {
    if (needle.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (MatchesIgnoringCase(text, pos, needle)) {
            out.append(replacement);
            pos += needle.size();
            continue;
        }
        const std::size_t length = CharacterLength(text, pos);
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

bool IsCharacterStart(std::string_view text, std::int64_t pos) {
    if (pos < 0 || static_cast<std::uint64_t>(pos) > text.size()) return false;
    std::size_t start = 0;
    while (start < static_cast<std::size_t>(pos)) start += CharacterLength(text, start);
    return start == static_cast<std::size_t>(pos);
}

std::string ShownText(std::string_view text) {
    static constexpr std::string_view kEllipsis = "\xA1\xAD\xA1\xAD";  // ……
    std::size_t pos = 0;
    std::size_t characters = 0;
    std::size_t lines = 1;
    while (pos < text.size()) {
        if (text[pos] == '\n' && ++lines > kShownLines) {
            const std::size_t end = pos > 0 && text[pos - 1] == '\r' ? pos - 1 : pos;
            return std::string(text.substr(0, end)) + std::string(kEllipsis);
        }
        if (characters == kShownCharacters) {
            return std::string(text.substr(0, pos)) + std::string(kEllipsis);
        }
        pos += CharacterLength(text, pos);
        ++characters;
    }
    return std::string(text);
}

}  // namespace kefan
