#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kefan {

namespace sha1 {

// Processes blockCount 64-byte blocks into state (5 words).
using CompressFn = void (*)(std::uint32_t state[5], const std::uint8_t* blocks,
                            std::size_t blockCount);

void CompressPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount);

// Only valid where HasShaExtensions() is true.
void CompressShaExtensions(std::uint32_t state[5], const std::uint8_t* blocks,
                           std::size_t blockCount);

// True when the CPU offers the SHA instructions together with SSSE3 and SSE4.1,
// which the fast path also relies on. Always false on non-x86 targets.
bool HasShaExtensions();

// The fastest compress function for this CPU, decided once per process.
CompressFn BestCompress();

}  // namespace sha1

// Incremental SHA-1. Feed data with Update, call Final, then read the digest.
// After Final the digest is frozen: further Update/Final calls are ignored until Reset.
class CSHA1 {
public:
    CSHA1();
    explicit CSHA1(sha1::CompressFn compress);
    virtual ~CSHA1();

    void Reset();
    void Update(const std::uint8_t* data, std::size_t length);
    void Final();

    // mode 0: 40 lower-case hex digits; mode 1: decimal bytes separated by single spaces.
    std::string ReportHash(int mode) const;
    void GetHash(std::uint8_t digest[20]) const;

private:
    sha1::CompressFn compress_;
    std::uint32_t state_[5];
    // Bytes seen so far; 64 bits so that messages over 4 GiB keep a correct length.
    std::uint64_t byteCount_;
    std::uint8_t buffer_[64];
    std::uint8_t digest_[20];
    bool finalized_;
};

}  // namespace kefan
