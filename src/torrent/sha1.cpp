#include "torrent/sha1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kefan {

namespace sha1 {

namespace {

std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// One round. Instead of shifting all five variables along, the caller rotates which
// variable plays which role, so only e and b change here.
template <int S>
inline void Round(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t& e, std::uint32_t w) {
    std::uint32_t f;
    std::uint32_t k;
    if constexpr (S == 0) {
        f = d ^ (b & (c ^ d));  // choose: same as (b & c) | (~b & d)
        k = 0x5A827999u;
    } else if constexpr (S == 2) {
        f = (b & c) | (d & (b | c));  // majority
        k = 0x8F1BBCDCu;
    } else {
        f = b ^ c ^ d;
        k = S == 1 ? 0x6ED9EBA1u : 0xCA62C1D6u;
    }
    e += std::rotl(a, 5) + f + k + w;
    b = std::rotl(b, 30);
}

// Twenty rounds sharing one round function; after five rounds the roles are back in place.
template <int S>
inline void Stage(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                  std::uint32_t& e, const std::uint32_t* w) {
    for (int i = 0; i < 20; i += 5) {
        Round<S>(a, b, c, d, e, w[i]);
        Round<S>(e, a, b, c, d, w[i + 1]);
        Round<S>(d, e, a, b, c, w[i + 2]);
        Round<S>(c, d, e, a, b, w[i + 3]);
        Round<S>(b, c, d, e, a, w[i + 4]);
    }
}

}  // namespace

void CompressPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    for (; blockCount != 0; --blockCount, blocks += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBigEndian32(blocks + 4 * i);
        }
        for (int i = 16; i < 80; ++i) {
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }

        std::uint32_t a = state[0];
        std::uint32_t b = state[1];
        std::uint32_t c = state[2];
        std::uint32_t d = state[3];
        std::uint32_t e = state[4];
        Stage<0>(a, b, c, d, e, w);
        Stage<1>(a, b, c, d, e, w + 20);
        Stage<2>(a, b, c, d, e, w + 40);
        Stage<3>(a, b, c, d, e, w + 60);

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

CompressFn BestCompress() {
    // CPUID is not free, and the answer cannot change while the process runs.
    static const CompressFn best = HasShaExtensions() ? CompressShaExtensions : CompressPortable;
    return best;
}

}  // namespace sha1

CSHA1::CSHA1() : CSHA1(sha1::BestCompress()) {}

CSHA1::CSHA1(sha1::CompressFn compress) : compress_(compress) { Reset(); }

CSHA1::~CSHA1() = default;

void CSHA1::Reset() {
    state_[0] = 0x67452301u;
    state_[1] = 0xEFCDAB89u;
    state_[2] = 0x98BADCFEu;
    state_[3] = 0x10325476u;
    state_[4] = 0xC3D2E1F0u;
    byteCount_ = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
    std::memset(digest_, 0, sizeof(digest_));
    finalized_ = false;
}

void CSHA1::Update(const std::uint8_t* data, std::size_t length) {
    // Early return also keeps a null pointer with zero length away from memcpy.
    if (finalized_ || length == 0) {
        return;
    }
    std::size_t used = static_cast<std::size_t>(byteCount_ % 64);
    byteCount_ += length;

    if (used != 0) {
        const std::size_t take = std::min(64 - used, length);
        std::memcpy(buffer_ + used, data, take);
        data += take;
        length -= take;
        if (used + take < 64) {
            return;
        }
        compress_(state_, buffer_, 1);
    }

    // Whole blocks go to compress directly from the caller's memory in one call.
    const std::size_t blocks = length / 64;
    if (blocks != 0) {
        compress_(state_, data, blocks);
        data += blocks * 64;
        length -= blocks * 64;
    }
    if (length != 0) {
        std::memcpy(buffer_, data, length);
    }
}

void CSHA1::Final() {
    if (finalized_) {
        return;
    }
    // Unsigned wrap-around gives exactly the bit count modulo 2^64.
    const std::uint64_t bitCount = byteCount_ * 8;
    std::size_t used = static_cast<std::size_t>(byteCount_ % 64);

    buffer_[used++] = 0x80;
    if (used > 56) {
        // No room for the length field: pad this block out and use another one.
        std::memset(buffer_ + used, 0, 64 - used);
        compress_(state_, buffer_, 1);
        used = 0;
    }
    std::memset(buffer_ + used, 0, 56 - used);
    for (int i = 0; i < 8; ++i) {
        buffer_[56 + i] = static_cast<std::uint8_t>(bitCount >> (56 - 8 * i));
    }
    compress_(state_, buffer_, 1);

    for (int i = 0; i < 5; ++i) {
        digest_[4 * i + 0] = static_cast<std::uint8_t>(state_[i] >> 24);
        digest_[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        digest_[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        digest_[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    finalized_ = true;
}

std::string CSHA1::ReportHash(int mode) const {
    std::string out;
    if (mode == 0) {
        static constexpr char kHex[] = "0123456789abcdef";
        out.reserve(40);
        for (std::uint8_t byte : digest_) {
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    } else if (mode == 1) {
        for (std::size_t i = 0; i < sizeof(digest_); ++i) {
            if (i != 0) {
                out.push_back(' ');
            }
            out += std::to_string(digest_[i]);
        }
    } else {
        out = "Error: Unknown report type!";
    }
    return out;
}

void CSHA1::GetHash(std::uint8_t digest[20]) const {
    std::memcpy(digest, digest_, sizeof(digest_));
}

}  // namespace kefan
