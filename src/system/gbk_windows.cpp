#include <windows.h>

#include <array>
#include <vector>

#include "system/gbk.h"
#include "system/gbkbytes.h"

// The conversions on Windows: code page 936 gives the two-byte characters; the four-byte codes
// and the few characters where GB18030 differs from code page 936 are laid on top, so that
// every text gives the same bytes as on Linux.
namespace kefan {

namespace {

using namespace gbk;

constexpr std::size_t kTwoByteCodes = 126 * 190;
constexpr std::uint32_t kBmpFourByteCodes = 39420;
// Four-byte index of U+10000; the planes above follow in order.
constexpr std::uint32_t kSupplementaryStart = 189000;

struct Remap {
    std::uint16_t code;
    std::uint32_t codePoint;
};

// Two-byte codes that code page 936 leaves to private use and GB18030 gives characters (the
// euro sign among them), as they stood when the four-byte order was fixed.
constexpr std::array<Remap, 81> kGb18030TwoByte = {{
    {0xA2E3, 0x20AC}, {0xA8BF, 0x01F9}, {0xA989, 0x303E}, {0xA98A, 0x2FF0}, {0xA98B, 0x2FF1},
    {0xA98C, 0x2FF2}, {0xA98D, 0x2FF3}, {0xA98E, 0x2FF4}, {0xA98F, 0x2FF5}, {0xA990, 0x2FF6},
    {0xA991, 0x2FF7}, {0xA992, 0x2FF8}, {0xA993, 0x2FF9}, {0xA994, 0x2FFA}, {0xA995, 0x2FFB},
    {0xFE50, 0x2E81}, {0xFE54, 0x2E84}, {0xFE55, 0x3473}, {0xFE56, 0x3447}, {0xFE57, 0x2E88},
    {0xFE58, 0x2E8B}, {0xFE5A, 0x359E}, {0xFE5B, 0x361A}, {0xFE5C, 0x360E}, {0xFE5D, 0x2E8C},
    {0xFE5E, 0x2E97}, {0xFE5F, 0x396E}, {0xFE60, 0x3918}, {0xFE62, 0x39CF}, {0xFE63, 0x39DF},
    {0xFE64, 0x3A73}, {0xFE65, 0x39D0}, {0xFE68, 0x3B4E}, {0xFE69, 0x3C6E}, {0xFE6A, 0x3CE0},
    {0xFE6B, 0x2EA7}, {0xFE6E, 0x2EAA}, {0xFE6F, 0x4056}, {0xFE70, 0x415F}, {0xFE71, 0x2EAE},
    {0xFE72, 0x4337}, {0xFE73, 0x2EB3}, {0xFE74, 0x2EB6}, {0xFE75, 0x2EB7}, {0xFE77, 0x43B1},
    {0xFE78, 0x43AC}, {0xFE79, 0x2EBB}, {0xFE7A, 0x43DD}, {0xFE7B, 0x44D6}, {0xFE7C, 0x4661},
    {0xFE7D, 0x464C}, {0xFE80, 0x4723}, {0xFE81, 0x4729}, {0xFE82, 0x477C}, {0xFE83, 0x478D},
    {0xFE84, 0x2ECA}, {0xFE85, 0x4947}, {0xFE86, 0x497A}, {0xFE87, 0x497D}, {0xFE88, 0x4982},
    {0xFE89, 0x4983}, {0xFE8A, 0x4985}, {0xFE8B, 0x4986}, {0xFE8C, 0x499F}, {0xFE8D, 0x499B},
    {0xFE8E, 0x49B7}, {0xFE8F, 0x49B6}, {0xFE92, 0x4CA3}, {0xFE93, 0x4C9F}, {0xFE94, 0x4CA0},
    {0xFE95, 0x4CA1}, {0xFE96, 0x4C77}, {0xFE97, 0x4CA2}, {0xFE98, 0x4D13}, {0xFE99, 0x4D14},
    {0xFE9A, 0x4D15}, {0xFE9B, 0x4D16}, {0xFE9C, 0x4D17}, {0xFE9D, 0x4D18}, {0xFE9E, 0x4D19},
    {0xFE9F, 0x4DAE},
}};
// U+1E3F traded places with U+E7C7 after the four-byte order was fixed; then the vertical forms
// and ideographs below took the places of private-use characters, and their own four-byte
// codes came to stand for nothing.
constexpr Remap kTraded = {0xA8BC, 0x1E3F};
constexpr std::uint32_t kTradedFor = 0xE7C7;
struct LaterRemap {
    std::uint16_t code;
    std::uint32_t codePoint;
    std::uint32_t privateUse;  // what the code stood for when the four-byte order was fixed
};
constexpr std::array<LaterRemap, 24> kLaterRemaps = {{
    {0xA6D9, 0xFE10, 0xE78D},  {0xA6DA, 0xFE12, 0xE78E},  {0xA6DB, 0xFE11, 0xE78F},
    {0xA6DC, 0xFE13, 0xE790},  {0xA6DD, 0xFE14, 0xE791},  {0xA6DE, 0xFE15, 0xE792},
    {0xA6DF, 0xFE16, 0xE793},  {0xA6EC, 0xFE17, 0xE794},  {0xA6ED, 0xFE18, 0xE795},
    {0xA6F3, 0xFE19, 0xE796},  {0xFE51, 0x20087, 0xE816}, {0xFE52, 0x20089, 0xE817},
    {0xFE53, 0x200CC, 0xE818}, {0xFE59, 0x9FB4, 0xE81E},  {0xFE61, 0x9FB5, 0xE826},
    {0xFE66, 0x9FB6, 0xE82B},  {0xFE67, 0x9FB7, 0xE82C},  {0xFE6C, 0x215D7, 0xE831},
    {0xFE6D, 0x9FB8, 0xE832},  {0xFE76, 0x2298F, 0xE83B}, {0xFE7E, 0x9FB9, 0xE843},
    {0xFE90, 0x9FBA, 0xE854},  {0xFE91, 0x241FE, 0xE855}, {0xFEA0, 0x9FBB, 0xE864},
}};
constexpr std::uint32_t kNone = 0xFFFFFFFF;

std::size_t TwoByteIndex(std::uint8_t lead, std::uint8_t trail) {
    return static_cast<std::size_t>(lead - 0x81) * 190 +
           (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

struct Tables {
    std::vector<std::uint32_t> twoToCp = std::vector<std::uint32_t>(kTwoByteCodes, kNone);
    std::vector<std::uint32_t> fourToCp = std::vector<std::uint32_t>(kBmpFourByteCodes, kNone);
    // BMP code point to its code: a two-byte code (0x8140..0xFEFE), a four-byte index with
    // kFourByteFlag set, or 0 for none.
    std::vector<std::uint32_t> bmpToCode = std::vector<std::uint32_t>(0x10000, 0);
    std::vector<Remap> supplementary;

    static constexpr std::uint32_t kFourByteFlag = 0x80000000;

    Tables() {
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                wchar_t out[2] = {};
                if (::MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, out, 2) == 1) {
                    Set(static_cast<std::uint16_t>(lead << 8 | trail), out[0]);
                }
            }
        }
        // Tables of code page 936 differ from one system to another in these places: set them as
        // they stood when the four-byte order was fixed.
        for (const Remap& remap : kGb18030TwoByte) Set(remap.code, remap.codePoint);
        for (const LaterRemap& remap : kLaterRemaps) Set(remap.code, remap.privateUse);
        // Every BMP character without a two-byte code has a four-byte one, in code point order.
        std::uint32_t index = 0;
        for (std::uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
            if ((cp >= 0xD800 && cp <= 0xDFFF) || bmpToCode[cp] != 0) continue;
            if (index < kBmpFourByteCodes) {
                fourToCp[index] = cp;
                bmpToCode[cp] = kFourByteFlag | index;
            }
            ++index;
        }
        const std::uint32_t traded = bmpToCode[kTraded.codePoint];
        if (traded & kFourByteFlag) {
            fourToCp[traded & ~kFourByteFlag] = kTradedFor;
            bmpToCode[kTradedFor] = traded;
        }
        Set(kTraded.code, kTraded.codePoint);
        for (const LaterRemap& remap : kLaterRemaps) {
            if (remap.codePoint <= 0xFFFF && (bmpToCode[remap.codePoint] & kFourByteFlag)) {
                fourToCp[bmpToCode[remap.codePoint] & ~kFourByteFlag] = kNone;
            }
            Set(remap.code, remap.codePoint);
        }
    }

    void Set(std::uint16_t code, std::uint32_t cp) {
        const std::size_t at = TwoByteIndex(code >> 8, code & 0xFF);
        const std::uint32_t old = twoToCp[at];
        if (old != kNone && old <= 0xFFFF && bmpToCode[old] == code) bmpToCode[old] = 0;
        twoToCp[at] = cp;
        if (cp <= 0xFFFF) {
            bmpToCode[cp] = code;
        } else {
            supplementary.push_back({code, cp});
        }
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

void AppendFourByte(std::string& out, std::uint32_t index) {
    const char bytes[4] = {
        static_cast<char>(0x81 + index / 12600), static_cast<char>(0x30 + index / 1260 % 10),
        static_cast<char>(0x81 + index / 10 % 126), static_cast<char>(0x30 + index % 10)};
    out.append(bytes, 4);
}

// The code point of a well-formed UTF-8 sequence at the start of rest and its length; length 0
// when the sequence is malformed.
std::uint32_t DecodeUtf8(std::string_view rest, std::size_t& length) {
    const std::uint8_t lead = ByteAt(rest, 0);
    length = Utf8FaultLength(rest);
    const std::size_t expected = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) length = 0;
    if (length != expected) {
        length = 0;
        return 0;
    }
    if (expected == 1) return lead;
    std::uint32_t cp = lead & (0x7F >> expected);
    for (std::size_t i = 1; i < expected; ++i) cp = cp << 6 | (ByteAt(rest, i) & 0x3F);
    return cp;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    const Tables& tables = GetTables();
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 2);
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t length = 0;
        const std::uint32_t cp = DecodeUtf8(utf8.substr(pos), length);
        if (length == 0) {
            out += kReplacementGb18030;
            pos += Utf8FaultLength(utf8.substr(pos));
            continue;
        }
        pos += length;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        std::uint32_t code = 0;
        if (cp <= 0xFFFF) {
            code = tables.bmpToCode[cp];
        } else {
            for (const Remap& remap : tables.supplementary) {
                if (remap.codePoint == cp) code = remap.code;
            }
            if (code == 0) {
                AppendFourByte(out, kSupplementaryStart + (cp - 0x10000));
                continue;
            }
        }
        if (code == 0) {
            out += kReplacementGb18030;
        } else if (code & Tables::kFourByteFlag) {
            AppendFourByte(out, code & ~Tables::kFourByteFlag);
        } else {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        }
    }
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    const Tables& tables = GetTables();
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    for (std::size_t pos = 0; pos < gbk.size();) {
        const std::string_view rest = gbk.substr(pos);
        const std::uint8_t lead = ByteAt(rest, 0);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++pos;
            continue;
        }
        std::uint32_t cp = kNone;
        std::size_t length = 0;
        if (StartsWithFourByteCode(rest)) {
            const std::uint32_t index =
                ((ByteAt(rest, 0) - 0x81) * 10 + (ByteAt(rest, 1) - 0x30)) * 1260 +
                (ByteAt(rest, 2) - 0x81) * 10 + (ByteAt(rest, 3) - 0x30);
            if (index < kBmpFourByteCodes) {
                cp = tables.fourToCp[index];
            } else if (index >= kSupplementaryStart && index - kSupplementaryStart <= 0xFFFFF) {
                cp = 0x10000 + (index - kSupplementaryStart);
            }
            length = 4;
        } else if (rest.size() >= 2 && IsLeadByte(lead) && IsTrailByte(ByteAt(rest, 1))) {
            cp = tables.twoToCp[TwoByteIndex(lead, ByteAt(rest, 1))];
            length = 2;
        }
        if (cp == kNone) {
            out += kReplacementUtf8;
            pos += Gb18030FaultLength(rest);
            continue;
        }
        AppendUtf8(out, cp);
        pos += length;
    }
    return out;
}

}  // namespace kefan
