#pragma once

// The program keeps all text as GBK bytes in std::string; these helpers convert at the edges
// (GB18030, so characters outside GBK survive) and search without splitting a character.
// Nothing here depends on Qt.

#include <cstdint>
#include <string>
#include <string_view>

namespace kefan {

// GB18030 bytes of UTF-8 text. Each invalid UTF-8 sequence, and each character GB18030 cannot
// hold, becomes U+FFFD (0x84 0x31 0xA4 0x37).
std::string Utf8ToGbk(std::string_view utf8);

// UTF-8 text of GB18030 bytes. A malformed or cut-off sequence becomes U+FFFD and decoding
// resumes at its next byte; a complete four-byte code without a character becomes one U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// The first / last n bytes; the whole text when it is shorter, "" when n <= 0.
std::string FirstBytes(std::string_view text, std::int64_t n);
std::string LastBytes(std::string_view text, std::int64_t n);

// Byte position of the first occurrence of needle at or after from that starts at a character
// start, or -1. A negative from counts as 0. An empty needle matches at from when from <= size.
std::int64_t FindText(std::string_view text, std::string_view needle, std::int64_t from = 0);

// Byte position of the last occurrence of needle that starts at a character start, or -1.
// An empty needle matches at the end of the text.
std::int64_t FindLastText(std::string_view text, std::string_view needle);

// Text between the first open and the first close after it; "" when the close is missing.
// Without an open marker of two bytes, the text before the first close (the original
// runtime's arithmetic, which callers rely on).
std::string TextBetween(std::string_view text, std::string_view open, std::string_view close);

// Text after the last marker; "" when the marker is missing.
std::string TextAfterLast(std::string_view text, std::string_view marker);

// Turns the ASCII letters A-Z into lower case; every other byte stays, both bytes of a
// two-byte character included (a trail byte may look like a capital letter).
std::string LowerAscii(std::string_view text);

// Removes leading and trailing spaces: ASCII 0x20 and the full-width space (0xA1 0xA1).
// Tabs and line breaks stay.
std::string TrimSpaces(std::string_view text);

// FindText with ASCII letters compared regardless of case; other bytes compare exactly.
std::int64_t FindTextIgnoringCase(std::string_view text, std::string_view needle,
                                  std::int64_t from = 0);

// Every occurrence of needle (ASCII letters regardless of case, starting at a character start)
// replaced by replacement, left to right; replaced text is not searched again.
std::string ReplaceAllIgnoringCase(std::string_view text, std::string_view needle,
                                   std::string_view replacement);

// How much of a server's text a message box or a label shows: at most this many characters
// and lines. Laying out more costs seconds to minutes and shows nothing the user can read.
inline constexpr std::size_t kShownCharacters = 1000;
inline constexpr std::size_t kShownLines = 30;

// The text as shown: unchanged within the limits; else cut at a character start, within
// kShownCharacters characters and before the line break that would begin line kShownLines + 1,
// and ended with "……". Lines end at "\n"; a "\r" before the cut goes with the break.
std::string ShownText(std::string_view text);

// True when pos is a character boundary (0 and size included), found by scanning from the start.
bool IsCharacterStart(std::string_view text, std::int64_t pos);

}  // namespace kefan
