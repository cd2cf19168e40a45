// Prints how this system's GBK conversion treats every character and every code, one line
// each, so that the outputs of two systems can be compared whole.

#include <cstdint>
#include <cstdio>
#include <string>

#include "system/gbk.h"
#include "system/gbkbytes.h"

namespace {

std::string Utf8(std::uint32_t cp) {
    std::string out;
    kefan::gbk::AppendUtf8(out, cp);
    return out;
}

void Line(const char* kind, const std::string& in, const std::string& out) {
    std::printf("%s", kind);
    for (const char c : in) std::printf(" %02x", static_cast<unsigned char>(c));
    std::printf(" ->");
    for (const char c : out) std::printf(" %02x", static_cast<unsigned char>(c));
    std::printf("\n");
}

}  // namespace

int main() {
    // Every character: the BMP whole, the planes above in steps, with their ends.
    for (std::uint32_t cp = 0x80; cp <= 0x10FFFF; cp += cp < 0x10000   ? 1
                                                        : cp < 0x30000 ? 7
                                                                       : 4099) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        Line("enc", Utf8(cp), kefan::Utf8ToGbk(Utf8(cp)));
    }
    Line("enc", Utf8(0x10FFFF), kefan::Utf8ToGbk(Utf8(0x10FFFF)));
    // Every two-byte code, lead and trail bytes out of range included.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x30; trail <= 0xFF; ++trail) {
            const std::string code = {static_cast<char>(lead), static_cast<char>(trail)};
            Line("dec", code, kefan::GbkToUtf8(code));
        }
    }
    // Every four-byte code up to the planes above the BMP, then those in steps, past the end.
    for (std::uint32_t index = 0; index < 1300000; index += index < 200000 ? 1 : 997) {
        const std::string code = {
            static_cast<char>(0x81 + index / 12600), static_cast<char>(0x30 + index / 1260 % 10),
            static_cast<char>(0x81 + index / 10 % 126), static_cast<char>(0x30 + index % 10)};
        if (static_cast<unsigned char>(code[0]) > 0xFE) break;
        Line("dec", code, kefan::GbkToUtf8(code));
    }
    return 0;
}
