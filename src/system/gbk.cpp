/*
 * Searches, cuts and changes GBK text held as bytes. The second byte of a two-byte character can
 * equal an ASCII letter, so a plain byte search may hit the middle of a character. The searching
 * and changing functions therefore step through the text with CharacterLength and match only where
 * a step lands. Positions and lengths count bytes, and a search that finds nothing gives -1.
 */
#include "system/gbk.h"

#include "system/gbkbytes.h"

#include <algorithm>
#include <cstddef>

namespace kefan {

using namespace gbk;

// The cut may split a two-byte character; IsCharacterStart tells whether n is a boundary.
std::string FirstBytes(std::string_view text, std::int64_t n) {
    if (n <= 0) return {};
    return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string LastBytes(std::string_view text, std::int64_t n) {
    if (n <= 0) return {};
    // Without the limit the subtraction below would wrap: "abc" with n = 5 gives count 3, the
    // whole text.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(n));
    return std::string(text.substr(text.size() - count));
}

// Byte matches are only candidates until start lands on them. In the bytes B0 41 41 the needle "A"
// first matches at 1, but start steps from 0 to 2, so the search goes on from there and returns 2.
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

// Runs forward because character boundaries are known only from the start of the text; each
// accepted match replaces the one before.
std::int64_t FindLastText(std::string_view text, std::string_view needle) {
    if (needle.empty()) return static_cast<std::int64_t>(text.size());
    std::int64_t last = -1;
    std::size_t start = 0;
    std::size_t candidate = text.find(needle);
    while (candidate != std::string_view::npos) {
        while (start < candidate) start += CharacterLength(text, start);
        if (start == candidate) last = static_cast<std::int64_t>(candidate);
        // One byte past an accepted match, so overlapping ones count: "aa" in "aaa" gives 1, not
        // 0.
        candidate = text.find(needle, std::max(candidate + 1, start));
    }
    return last;
}

std::string TextBetween(std::string_view text, std::string_view open, std::string_view close) {
    // 1-based positions, as the original runtime counts them. A missing open marker leaves the
    // start at its own length minus one, so a two-byte marker then searches the whole text.
    const std::int64_t openPos = FindText(text, open);
    // For "a[b]c" with "[" and "]", p is 2 and start 3, rest is "b]c", closePos is 1 and the
    // result is "b".
    const std::int64_t p = openPos < 0 ? -1 : openPos + 1;
    const std::int64_t start = p + static_cast<std::int64_t>(open.size());
    const auto size = static_cast<std::int64_t>(text.size());
    // A missing one-byte marker gives start 0; a marker that ends the text gives size + 1.
    if (start < 1 || start > size) return {};
    const std::string_view rest = text.substr(static_cast<std::size_t>(start - 1));
    const std::int64_t closePos = FindText(rest, close);
    // Adjacent markers and a missing close marker both give an empty string.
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
        // Changing a second byte that looks like a capital letter would make another character of
        // it.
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
    // begin and end start out crossed and stay so when there is nothing but spaces.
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

// pos must not exceed text.size(), or the subtraction would wrap.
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
    // Going up to the size itself lets an empty needle match at the end; the step of 1 there ends
    // the loop.
    for (; pos <= text.size(); pos += pos < text.size() ? CharacterLength(text, pos) : 1) {
        if (MatchesIgnoringCase(text, pos, needle)) return static_cast<std::int64_t>(pos);
    }
    return -1;
}

// The replacement goes only to out and is not searched again, so replacing "a" with "aa" comes to
// an end.
std::string ReplaceAllIgnoringCase(std::string_view text, std::string_view needle,
                                   std::string_view replacement) {
    // An empty needle would match without moving pos, and the loop would not end.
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

// Counts from the start because a byte's value alone does not tell first from second: in text of
// two-byte characters 4 is a start, 3 is not.
bool IsCharacterStart(std::string_view text, std::int64_t pos) {
    if (pos < 0 || static_cast<std::uint64_t>(pos) > text.size()) return false;
    std::size_t start = 0;
    while (start < static_cast<std::size_t>(pos)) start += CharacterLength(text, start);
    return start == static_cast<std::size_t>(pos);
}

// Stops at the line or the character limit, whichever comes first. The ellipsis is added only when
// something is cut off, so text of exactly kShownCharacters characters stays as it is.
std::string ShownText(std::string_view text) {
    static constexpr std::string_view kEllipsis = "\xA1\xAD\xA1\xAD";  // ……
    std::size_t pos = 0;
    std::size_t characters = 0;
    std::size_t lines = 1;
    while (pos < text.size()) {
        if (text[pos] == '\n' && ++lines > kShownLines) {
            // Takes the \r of a Windows line end away with its \n.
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
