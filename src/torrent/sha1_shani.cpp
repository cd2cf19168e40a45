#include "torrent/sha1.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <utility>

// Only the functions below carry the SHA target, so the rest of the program keeps
// running on CPUs without these instructions.
#define KEFAN_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace kefan {
namespace sha1 {

namespace {

// One group of four rounds. The register holding "E + W" and the one saving ABCD for
// the next group swap roles every group, so the caller passes them in alternating order.
// msg[G % 4] holds W[4G..4G+3]; the other three slots are being built up for the
// groups that follow, each step as soon as its inputs exist.
template <int G>
KEFAN_SHA_TARGET __attribute__((always_inline)) inline void Group(__m128i& abcd, __m128i& eW,
                                                                  __m128i& eSave,
                                                                  __m128i (&msg)[4]) {
    __m128i& cur = msg[G % 4];
    if constexpr (G == 0) {
        eW = _mm_add_epi32(eW, cur);
    } else {
        // eW holds ABCD from four rounds ago; its rotated A is this group's E.
        eW = _mm_sha1nexte_epu32(eW, cur);
    }
    eSave = abcd;
    if constexpr (G >= 3 && G <= 18) {
        msg[(G + 1) % 4] = _mm_sha1msg2_epu32(msg[(G + 1) % 4], cur);
    }
    abcd = _mm_sha1rnds4_epu32(abcd, eW, G / 5);
    if constexpr (G >= 1 && G <= 16) {
        msg[(G + 3) % 4] = _mm_sha1msg1_epu32(msg[(G + 3) % 4], cur);
    }
    if constexpr (G >= 2 && G <= 17) {
        msg[(G + 2) % 4] = _mm_xor_si128(msg[(G + 2) % 4], cur);
    }
}

template <int... G>
KEFAN_SHA_TARGET __attribute__((always_inline)) inline void AllGroups(
    __m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&msg)[4], std::integer_sequence<int, G...>) {
    (Group<G>(abcd, G % 2 == 0 ? e0 : e1, G % 2 == 0 ? e1 : e0, msg), ...);
}

}  // namespace

KEFAN_SHA_TARGET void CompressShaExtensions(std::uint32_t state[5], const std::uint8_t* blocks,
                                            std::size_t blockCount) {
    // Reverses all 16 bytes: big-endian words, with the first word in the top lane
    // where the SHA instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);

    // The instructions want A in the top lane, E alone in the top lane of its own register.
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; blockCount != 0; --blockCount, blocks += 64) {
        const __m128i abcdStart = abcd;
        const __m128i eStart = e;

        __m128i msg[4];
        for (int i = 0; i < 4; ++i) {
            msg[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        }

        __m128i e0 = e;
        __m128i e1;
        AllGroups(abcd, e0, e1, msg, std::make_integer_sequence<int, 20>{});

        // Group 19 saved its starting ABCD in e0; rotating that A gives the final E.
        e = _mm_sha1nexte_epu32(e0, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

bool HasShaExtensions() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
}

}  // namespace sha1
}  // namespace kefan

#else

namespace kefan {
namespace sha1 {

// No SHA instructions here; keep the symbol so callers link on every target.
void CompressShaExtensions(std::uint32_t state[5], const std::uint8_t* blocks,
                           std::size_t blockCount) {
    CompressPortable(state, blocks, blockCount);
}

bool HasShaExtensions() { return false; }

}  // namespace sha1
}  // namespace kefan

#endif
