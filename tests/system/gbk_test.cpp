#include "system/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kefan {
namespace {

// U+FFFD in both encodings.
const std::string kFffdUtf8 = "\xef\xbf\xbd";
const std::string kFffdGb = "\x84\x31\xa4\x37";

// Expected bytes below were produced by `iconv -f UTF-8 -t GBK` (or -t GB18030 outside GBK).
const std::string kZhongWen = "\xd6\xd0\xce\xc4";   // 中文
const std::string kEmojiGb = "\x94\x39\xfc\x36";    // U+1F600
const std::string kOpenBracket = "\xa1\xbe";        // 【
const std::string kCloseBracket = "\xa1\xbf";       // 】
const std::string kFullWidthSpace = "\xa1\xa1";     // U+3000
const std::string kTwoByteHidingAt = "\x81\x40";    // a character whose trail is '@'
const std::string kHidesCeC4 = "\xb0\xce\xc4\xa1";  // 拔摹: "\xce\xc4" straddles them

std::string Repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

TEST(GbkConversion, LiteralBytesAgreeWithEncodedText) {
    EXPECT_EQ(Utf8ToGbk("中文"), kZhongWen);
    EXPECT_EQ(Utf8ToGbk("【"), kOpenBracket);
    EXPECT_EQ(Utf8ToGbk("】"), kCloseBracket);
    EXPECT_EQ(Utf8ToGbk("　"), kFullWidthSpace);
    EXPECT_EQ(Utf8ToGbk("拔摹"), kHidesCeC4);
    EXPECT_EQ(Utf8ToGbk("\xef\xbf\xbd"), kFffdGb);
}

TEST(GbkConversion, EncodesToKnownBytesAndDecodesBack) {
    struct Case {
        std::string utf8;
        std::string gb;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"kefan 1.0 http://x.cn/?a=b&c=%20\t\n", "kefan 1.0 http://x.cn/?a=b&c=%20\t\n"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"柯梵云点播", "\xbf\xc2\xe8\xf3\xd4\xc6\xb5\xe3\xb2\xa5"},
        {"（ed2k、magnet、bt）",
         "\xa3\xa8"
         "ed2k\xa1\xa2magnet\xa1\xa2"
         "bt\xa3\xa9"},
        {"😀", kEmojiGb},                           // outside the BMP
        {"𠀀", "\x95\x32\x82\x36"},                // CJK extension B, outside GBK
        {"\xc2\x80", "\x81\x30\x81\x30"},          // first four-byte code
        {"€", "\xa2\xe3"},                         // GB18030 moved it off CP936's 0x80
        {"\xef\xbf\xbf", "\x84\x31\xa4\x39"},      // U+FFFF, last BMP code
        {"\xf4\x8f\xbf\xbf", "\xe3\x32\x9a\x35"},  // U+10FFFF, last code
        {"x😀中𠀀y", "x" + kEmojiGb +
                        "\xd6\xd0\x95\x32\x82\x36"
                        "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gb);
        EXPECT_EQ(GbkToUtf8(c.gb), c.utf8);
    }
}

TEST(GbkConversion, LongTextCrossesChunkBoundaries) {
    // 7 GB18030 / 8 UTF-8 bytes per unit, so characters straddle the buffer ends at many offsets.
    const std::string unitUtf8 = "中😀a";
    const std::string unitGb = Utf8ToGbk(unitUtf8);
    ASSERT_EQ(unitGb.size(), 7u);
    const std::string longUtf8 = Repeat(unitUtf8, 3000);
    const std::string longGb = Repeat(unitGb, 3000);
    EXPECT_EQ(Utf8ToGbk(longUtf8), longGb);
    EXPECT_EQ(GbkToUtf8(longGb), longUtf8);

    // A fault deep inside must not lose anything after it.
    const std::string half = Repeat(unitGb, 1500);
    EXPECT_EQ(GbkToUtf8(half + "\xff" + half),
              Repeat(unitUtf8, 1500) + kFffdUtf8 + Repeat(unitUtf8, 1500));
}

TEST(GbkConversion, MalformedGbkBecomesReplacementAndKeepsTheRest) {
    struct Case {
        std::string gb;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"ab\xd6", "ab" + kFffdUtf8},        // lone lead at the end
        {"\xd6 xyz", kFffdUtf8 + " xyz"},    // lead, invalid trail
        {"\xd6\x7f!", kFffdUtf8 + "\x7f!"},  // 0x7F is not a trail
        {"\xd6\xd0\xff\xce\xc4", "中" + kFffdUtf8 + "文"},
        {"\x80", kFffdUtf8},            // CP936's euro byte is not GB18030
        {"\x81\x30", kFffdUtf8 + "0"},  // cut-off four-byte
        {"\x81\x30\x81", kFffdUtf8 + "0" + kFffdUtf8},
        {"\x81\x30\x81!", kFffdUtf8 + "0" + kFffdUtf8 + "!"},
        // Complete four-byte codes glibc maps to nothing count as one character.
        {"\x82\x35\x90\x37"
         "ok",
         kFffdUtf8 + "ok"},
        {"\xe3\x32\x9a\x36", kFffdUtf8},  // past U+10FFFF
        {"\xfe\x39\xfe\x39\xd6\xd0", kFffdUtf8 + "中"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.gb));
        EXPECT_EQ(GbkToUtf8(c.gb), c.utf8);
        // The shared descriptor must be usable again after a fault.
        EXPECT_EQ(GbkToUtf8("\x81\x30\x81\x30"), "\xc2\x80");
    }
}

TEST(GbkConversion, InvalidUtf8BecomesReplacement) {
    struct Case {
        std::string utf8;
        std::string gb;
    };
    const std::vector<Case> cases = {
        {"a\xff"
         "b",
         "a" + kFffdGb + "b"},
        {"\xe4\xb8"
         "A",
         kFffdGb + "A"},                                // cut-off 中: one replacement
        {"\xe4\xb8", kFffdGb},                          // cut off at the end
        {"\xc0\x80", kFffdGb + kFffdGb},                // overlong
        {"\xed\xa0\x80", kFffdGb + kFffdGb + kFffdGb},  // surrogate
        {"\xf4\x90\x80\x80", Repeat(kFffdGb, 4)},       // past U+10FFFF
        {"\xbf中", kFffdGb + "\xd6\xd0"},               // stray continuation byte
        // Private-use code glibc's GB18030 table cannot encode: one replacement, not three.
        {"x\xee\xa0\x96y", "x" + kFffdGb + "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.utf8));
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gb);
        EXPECT_EQ(Utf8ToGbk("中"), "\xd6\xd0");
    }
}

// Walking bytes the way searches do: each character decodes to exactly one code point and the
// ASCII characters come out unchanged, whatever the bytes are.
TEST(GbkConversion, DecodingAgreesWithCharacterBoundaries) {
    const std::vector<std::string> pieces = {"a",
                                             "@",
                                             "0",
                                             "9",
                                             " ",
                                             "\x7f",
                                             "\x80",
                                             "\xff",
                                             "\x81",
                                             "\xd6",
                                             "\xa1",
                                             "\xfe",
                                             "\x30",
                                             "\x40",
                                             "\xd0",
                                             kEmojiGb,
                                             "\x82\x35\x90\x37",
                                             "\xe3\x32\x9a\x36"};
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(0, 12);
    for (int round = 0; round < 3000; ++round) {
        std::string gb;
        for (int n = count(rng); n > 0; --n) gb += pieces[pick(rng)];
        SCOPED_TRACE(::testing::PrintToString(gb));

        std::int64_t characters = 0;
        std::string asciiCharacters;
        for (std::size_t pos = 0; pos < gb.size(); ++pos) {
            if (!IsCharacterStart(gb, static_cast<std::int64_t>(pos))) continue;
            ++characters;
            if (static_cast<unsigned char>(gb[pos]) < 0x80) asciiCharacters += gb[pos];
        }
        const std::string utf8 = GbkToUtf8(gb);
        std::int64_t codePoints = 0;
        std::string asciiOut;
        for (char ch : utf8) {
            const auto byte = static_cast<unsigned char>(ch);
            if ((byte & 0xC0) != 0x80) ++codePoints;
            if (byte < 0x80) asciiOut += ch;
        }
        ASSERT_EQ(codePoints, characters);
        ASSERT_EQ(asciiOut, asciiCharacters);
    }
}

TEST(ByteSlices, FirstAndLastBytes) {
    struct Case {
        std::string text;
        std::int64_t n;
        std::string first;
        std::string last;
    };
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases = {
        {"abcdef", 2, "ab", "ef"},
        {"abcdef", 6, "abcdef", "abcdef"},
        {"abcdef", 7, "abcdef", "abcdef"},
        {"abcdef", huge, "abcdef", "abcdef"},
        {"abcdef", 0, "", ""},
        {"abcdef", -3, "", ""},
        {"", 5, "", ""},
        {kZhongWen, 3, "\xd6\xd0\xce", "\xd0\xce\xc4"},  // bytes, not characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(FirstBytes(c.text, c.n), c.first);
        EXPECT_EQ(LastBytes(c.text, c.n), c.last);
    }
}

TEST(CharacterSearch, CharacterStarts) {
    // a | 中 | U+1F600 | lone lead | ? | lone lead of a cut-off four-byte code | 0
    const std::string text = "a\xd6\xd0" + kEmojiGb + "\x81?\x81\x30";
    const std::set<std::int64_t> starts = {0, 1, 3, 7, 8, 9, 10, 11};
    const auto size = static_cast<std::int64_t>(text.size());
    ASSERT_EQ(size, 11);
    for (std::int64_t pos = -2; pos <= size + 2; ++pos) {
        EXPECT_EQ(IsCharacterStart(text, pos), starts.count(pos) == 1) << "pos " << pos;
    }
}

TEST(CharacterSearch, FindText) {
    struct Case {
        std::string text;
        std::string needle;
        std::int64_t from;
        std::int64_t expected;
    };
    const std::string twoEmoji = kEmojiGb + kEmojiGb;
    const std::vector<Case> cases = {
        {kZhongWen, "\xce\xc4", 0, 2},
        {kZhongWen, "\xd0\xce", 0, -1},   // spans two characters
        {kHidesCeC4, "\xce\xc4", 0, -1},  // 文's bytes across 拔|摹
        {kHidesCeC4 + kZhongWen, "\xce\xc4", 0, 6},
        {kHidesCeC4 + kZhongWen, "\xce\xc4", 1, 6},  // from inside a character
        {kTwoByteHidingAt, "@", 0, -1},
        {kTwoByteHidingAt + "user@host", "@", 0, 6},
        {"\xd6 @", "@", 0, 2},  // space is no trail byte
        {"\x81\x30"
         "x",
         "0", 0, 1},  // incomplete four-byte code
        {"a@b@c", "@", 0, 1},
        {"a@b@c", "@", 1, 1},
        {"a@b@c", "@", 2, 3},
        {"a@b@c", "@", 4, -1},
        {"a@b@c", "@", -5, 1},
        {"aaa", "aa", 1, 1},
        {"ab" + kEmojiGb, kEmojiGb, 0, 2},
        {kEmojiGb + "9", "9", 0, 4},  // 0x39 inside the four-byte code
        {kEmojiGb, "6", 0, -1},
        {twoEmoji, "\xfc\x36\x94\x39", 0, -1},  // a four-byte code across two
        {twoEmoji, kEmojiGb, 1, 4},
        {"abc", "", 0, 0},
        {"abc", "", 2, 2},
        {"abc", "", 3, 3},
        {"abc", "", 4, -1},
        {"abc", "c", 4, -1},
        {"", "a", 0, -1},
        {"", "", 0, 0},
        {"abc", "abcd", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " / " + ::testing::PrintToString(c.needle) +
                     " from " + std::to_string(c.from));
        EXPECT_EQ(FindText(c.text, c.needle, c.from), c.expected);
    }
}

TEST(CharacterSearch, FindLastText) {
    struct Case {
        std::string text;
        std::string needle;
        std::int64_t expected;
    };
    const std::vector<Case> cases = {
        {"a@b@c", "@", 3},
        {"aaaa", "aa", 2},
        {kZhongWen + "\xb0\xce\xc4\xa1", "\xce\xc4", 2},  // the later bytes straddle
        {"user@host" + kTwoByteHidingAt, "@", 4},
        {kTwoByteHidingAt, "@", -1},
        {kEmojiGb + "x" + kEmojiGb, kEmojiGb, 5},
        {"abc", "d", -1},
        {"abc", "", 3},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " / " + ::testing::PrintToString(c.needle));
        EXPECT_EQ(FindLastText(c.text, c.needle), c.expected);
    }
}

// The searches skip ahead with std::string_view::find; compare them with a plain walk.
TEST(CharacterSearch, SearchesMatchAPlainWalk) {
    const std::vector<std::string> pieces = {"a",    "@",    "0",    "\x81", "\xce", "\xc4",
                                             "\xd6", "\x94", "\x39", "\xfc", "\x36"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        std::string needle;
        for (int n = static_cast<int>(rng() % 16); n > 0; --n) text += pieces[pick(rng)];
        for (int n = static_cast<int>(rng() % 4); n > 0; --n) needle += pieces[pick(rng)];
        const auto size = static_cast<std::int64_t>(text.size());
        const std::int64_t from = static_cast<std::int64_t>(rng() % (text.size() + 3)) - 1;
        SCOPED_TRACE(::testing::PrintToString(text) + " / " + ::testing::PrintToString(needle) +
                     " from " + std::to_string(from));

        std::int64_t first = -1;
        std::int64_t last = -1;
        for (std::int64_t pos = 0; pos + static_cast<std::int64_t>(needle.size()) <= size; ++pos) {
            if (!IsCharacterStart(text, pos)) continue;
            if (text.compare(static_cast<std::size_t>(pos), needle.size(), needle) != 0) continue;
            if (first < 0 && pos >= from) first = pos;
            last = pos;
        }
        if (needle.empty()) first = from <= size ? std::max<std::int64_t>(from, 0) : -1;
        ASSERT_EQ(FindText(text, needle, from), first);
        ASSERT_EQ(FindLastText(text, needle), last);
    }
}

TEST(TextMarkers, TextBetween) {
    struct Case {
        std::string text;
        std::string open;
        std::string close;
        std::string expected;
    };
    const std::string& o = kOpenBracket;
    const std::string& c = kCloseBracket;
    const std::string likes = Utf8ToGbk("点赞");
    const std::vector<Case> cases = {
        {likes + o + "128" + c, o, c, "128"},
        {Utf8ToGbk("点赞【128】次"), Utf8ToGbk("【"), Utf8ToGbk("】"), "128"},
        {likes + "128" + c, o, c, likes + "128"},  // no open: the text before the close
        {"1234" + c, o, c, "1234"},
        {"1234" + c, "<", c, ""},              // a one-byte open starts at position 0
        {likes + o + "128", o, c, ""},         // no close
        {likes + o, o, c, ""},                 // open at the very end
        {c + "1", o, c, ""},                   // close at the very start
        {c + "x" + o + "12" + c, o, c, "12"},  // close before open is ignored
        {c + o + "12", o, c, ""},
        {"a" + o + "1234" + c + "b", o, c, "1234"},
        {o + c, o, c, ""},
        {o + "1" + c + o + "2" + c, o, c, "1"},
        // "\xa1\xbe" straddles 啊|"\xbe\xa1" before the real bracket.
        {"\xb0\xa1\xbe\xa1" + o + "7" + c, o, c, "7"},
        {"<a href=\"x\">", "href=\"", "\"", "x"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.text));
        EXPECT_EQ(TextBetween(k.text, k.open, k.close), k.expected);
    }
}

TEST(TextMarkers, TextAfterLast) {
    struct Case {
        std::string text;
        std::string marker;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a/b/c", "/", "c"},
        {kOpenBracket + "1" + kCloseBracket + kOpenBracket + "2" + kCloseBracket + "x",
         kCloseBracket, "x"},
        {"a/b/", "/", ""},
        {"abc", "/", ""},
        {"name@host" + kTwoByteHidingAt, "@", "host" + kTwoByteHidingAt},
        {kTwoByteHidingAt, "@", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.text));
        EXPECT_EQ(TextAfterLast(k.text, k.marker), k.expected);
    }
}

TEST(TextMarkers, LowerAscii) {
    EXPECT_EQ(LowerAscii("TEXT"), "text");
    EXPECT_EQ(LowerAscii("PassWord1"), "password1");
    // Both bytes of a two-byte character stay, even when the trail looks like a capital.
    EXPECT_EQ(LowerAscii("\x81\x41X"), "\x81\x41x");
    EXPECT_EQ(LowerAscii(Utf8ToGbk("Ｔ中文T")), Utf8ToGbk("Ｔ中文t"));
}

TEST(TextMarkers, TrimSpaces) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string& fw = kFullWidthSpace;
    const std::vector<Case> cases = {
        {"  abc  ", "abc"},
        {fw + " " + fw + "abc" + fw + " " + fw, "abc"},
        {" \tabc\r\n ", "\tabc\r\n"},  // only spaces, not tabs or line breaks
        {Utf8ToGbk("　 中文　"), kZhongWen},
        {" a b" + fw + "c ", "a b" + fw + "c"},  // inner spaces stay
        {std::string("\0a\0", 3), std::string("\0a\0", 3)},
        {"\xa1\xa2x\xa1\xa2", "\xa1\xa2x\xa1\xa2"},  // 、 is not a space
        {"\xb0\xa1\xa1", "\xb0\xa1\xa1"},            // 啊 + lone lead, not 啊 + space
        {"\xb0\xa1\xa1\xa1", "\xb0\xa1"},            // 啊 + full-width space
        {"\xa1\xa1\xa1", "\xa1"},
        {fw + " " + fw, ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(TrimSpaces(c.text), c.expected);
    }
}

// What a box or label shows of a server text: within 1000 characters and 30 lines, cut only
// at a character start, with "……" where something was left out.
TEST(TextMarkers, ShownText) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string dots = "\xa1\xad\xa1\xad";
    const std::string line = "ab\r\n";
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"1000 one-byte characters", std::string(1000, 'a'), std::string(1000, 'a')},
        {"1001 one-byte characters", std::string(1001, 'a'), std::string(1000, 'a') + dots},
        {"1000 two-byte characters", Repeat(kZhongWen, 500), Repeat(kZhongWen, 500)},
        {"1001 two-byte characters", Repeat(kZhongWen, 500) + "\xd6\xd0",
         Repeat(kZhongWen, 500) + dots},
        {"a four-byte character across the cut", std::string(999, 'a') + kEmojiGb + kEmojiGb,
         std::string(999, 'a') + kEmojiGb + dots},
        {"a two-byte character across the cut", std::string(999, 'a') + kZhongWen,
         std::string(999, 'a') + "\xd6\xd0" + dots},
        {"30 lines", Repeat(line, 29) + "ab", Repeat(line, 29) + "ab"},
        {"31 lines", Repeat(line, 30) + "ab", Repeat(line, 29) + "ab" + dots},
        {"a trailing break opens line 31", Repeat(line, 30), Repeat(line, 29) + "ab" + dots},
        {"bare line feeds", Repeat("x\n", 40), Repeat("x\n", 29) + "x" + dots},
        {"many empty lines", std::string(5000, '\n'), std::string(29, '\n') + dots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShownText(c.text), c.expected);
    }
    // The largest body a read returns is cut as fast as a short one.
    EXPECT_EQ(ShownText(std::string(8 << 20, 'x')).size(), 1000u + dots.size());
}

}  // namespace
}  // namespace kefan
