/*
 * Checks SHA-1 at two levels: the raw compress functions, one portable and one using the CPU's SHA
 * extensions, and CSHA1, which buffers, pads and feeds whole blocks to whichever compress function
 * it is given. Tests that depend on the implementation run once for each path and are skipped
 * where the CPU lacks the instructions. Expected digests come from published vectors, from padding
 * done by hand or from the other path. For the buffering and the length field, CSHA1 gets compress
 * functions that record their calls in globals, which the test resets first. The order of use is
 * Update any number of times, Final, then GetHash or ReportHash.
 */
#include "torrent/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kefan {
namespace {

using Digest = std::array<std::uint8_t, 20>;

const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// The reference for the tests that feed data in pieces: a fresh object, a single Update, then
// Final, which has to come before the digest is read.
Digest HashOneShot(sha1::CompressFn fn, const std::uint8_t* data, std::size_t length) {
    CSHA1 h(fn);
    h.Update(data, length);
    h.Final();
    Digest d;
    h.GetHash(d.data());
    return d;
}

// Independent of ReportHash so the two can be checked against each other.
std::string ToHex(const Digest& d) {
    std::string out;
    // Two hex digits and the terminating NUL that snprintf writes.
    char buf[3];
    for (std::uint8_t b : d) {
        std::snprintf(buf, sizeof(buf), "%02x", static_cast<unsigned>(b));
        out += buf;
    }
    return out;
}

// One compress implementation to test. needsShaExtensions marks the one whose instructions would
// stop the process with an illegal instruction on a CPU without them.
struct Path {
    const char* name;
    sha1::CompressFn fn;
    bool needsShaExtensions;
};

// Keeps gtest from dumping the struct as raw bytes in failure messages.
void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

const Path kPaths[] = {
    {"Portable", sha1::CompressPortable, false},
    {"ShaExtensions", sha1::CompressShaExtensions, true},
};

class Sha1PathTest : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can call Fn()
        // without asking about the CPU.
        if (GetParam().needsShaExtensions && !sha1::HasShaExtensions()) {
            GTEST_SKIP() << "CPU lacks the SHA extensions";
        }
    }
    sha1::CompressFn Fn() const { return GetParam().fn; }
};

struct Vector {
    const char* name;
    std::string message;
    const char* hex;
};

// Published digests: the FIPS 180 examples, the empty message, and two widely quoted extras.
const std::vector<Vector>& KnownVectors() {
    // Built on the first call and shared afterwards, which matters for the message of a million
    // bytes.
    static const std::vector<Vector> v = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
         "rlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {"quick brown fox", "The quick brown fox jumps over the lazy dog",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {"million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    return v;
}

TEST_P(Sha1PathTest, KnownVectorsInOneCall) {
    for (const Vector& v : KnownVectors()) {
        SCOPED_TRACE(v.name);
        CSHA1 h(Fn());
        h.Update(Bytes(v.message), v.message.size());
        h.Final();
        EXPECT_EQ(h.ReportHash(0), v.hex);
    }
}

TEST_P(Sha1PathTest, KnownVectorsOneByteAtATime) {
    for (const Vector& v : KnownVectors()) {
        SCOPED_TRACE(v.name);
        CSHA1 h(Fn());
        for (std::uint8_t c : v.message) {
            // c is a copy that lives for one round only, so CSHA1 has to take the byte into its
            // own buffer during the call. Here a block can only ever be completed from that
            // buffer, never read straight from the message.
            h.Update(&c, 1);
        }
        h.Final();
        EXPECT_EQ(h.ReportHash(0), v.hex);
    }
}

TEST_P(Sha1PathTest, UnevenChunksMatchOneCall) {
    // A fixed seed gives the same bytes and chunks in each run, so a failing length can be
    // reproduced.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byteDist(0, 255);
    // Chunks of 0 to 150 bytes cover empty updates, pieces smaller than a block and pieces that
    // span more than two. A chunk of 0 does not advance pos; the loop simply draws again.
    std::uniform_int_distribution<std::size_t> chunkDist(0, 150);
    for (std::size_t length = 0; length <= 1000; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> data(length);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(byteDist(rng));
        }
        const Digest expected = HashOneShot(Fn(), data.data(), data.size());

        CSHA1 h(Fn());
        std::size_t pos = 0;
        while (pos < length) {
            const std::size_t n = std::min(chunkDist(rng), length - pos);
            h.Update(data.data() + pos, n);
            pos += n;
        }
        h.Final();
        Digest got;
        h.GetHash(got.data());
        EXPECT_EQ(ToHex(got), ToHex(expected));
    }
}

// Pads the message by hand and compresses it in one go, giving an oracle for CSHA1's
// padding that does not share its code. Every length 0..300 crosses each boundary
// (55/56/63/64 bytes modulo 64) several times.
TEST_P(Sha1PathTest, PaddingMatchesHandPaddedCompress) {
    std::mt19937 rng(4242);
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> padded(length);
        for (auto& b : padded) {
            b = static_cast<std::uint8_t>(rng());
        }
        const Digest got = HashOneShot(Fn(), padded.data(), length);

        // SHA-1 padding is a 0x80 byte, zeros up to 56 modulo 64, then 8 bytes of length. With 55
        // bytes the 0x80 reaches 56 at once and one block is enough; with 56 bytes the zeros run
        // on to 120 and a second block is needed.
        padded.push_back(0x80);
        while (padded.size() % 64 != 56) {
            padded.push_back(0);
        }
        const std::uint64_t bits = std::uint64_t{length} * 8;
        // The length goes in as bits with the highest byte first: 300 bytes are 2400 bits, 0x0960,
        // so the block ends in 09 60.
        for (int shift = 56; shift >= 0; shift -= 8) {
            padded.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
        // SHA-1's standard starting state. The compress function works on whatever state it is
        // handed, so it has to be set here.
        std::uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
        Fn()(state, padded.data(), padded.size() / 64);
        Digest expected;
        for (int i = 0; i < 20; ++i) {
            // The digest is the five words written with the highest byte first: byte 5 is state[1]
            // >> 16.
            expected[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
        }
        EXPECT_EQ(ToHex(got), ToHex(expected));
    }
}

TEST_P(Sha1PathTest, ResetGivesSameDigestOnReuse) {
    const std::string message = "abc";
    const Digest fresh = HashOneShot(Fn(), Bytes(message), message.size());
    // Leftover state of every kind: bytes still buffered, whole blocks done, finished digest.
    const std::size_t leftoverLengths[] = {1, 10, 63, 64, 100, 200};
    for (std::size_t leftover : leftoverLengths) {
        for (bool finishFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << leftover << (finishFirst ? " finished" : ""));
            const std::vector<std::uint8_t> junk(leftover, 0x5A);
            CSHA1 h(Fn());
            h.Update(junk.data(), junk.size());
            if (finishFirst) {
                h.Final();
            }
            // Has to clear the state, the buffered bytes, the length count and the finished mark;
            // a leftover in any of them would change the digest of "abc" or block the next Update.
            h.Reset();
            h.Update(Bytes(message), message.size());
            h.Final();
            Digest got;
            h.GetHash(got.data());
            EXPECT_EQ(ToHex(got), ToHex(fresh));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Sha1PathTest, ::testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& param) {
                             // The name becomes part of the test name, so gtest requires it to be
                             // unique and free of spaces and punctuation.
                             return param.param.name;
                         });

TEST(Sha1, PathsAgreeOnRandomInputs) {
    if (!sha1::HasShaExtensions()) {
        GTEST_SKIP() << "CPU lacks the SHA extensions";
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byteDist(0, 255);
    for (std::size_t length = 0; length <= 1000; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> data(length);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(byteDist(rng));
        }
        // Unlike the runs per path, this compares the two implementations directly on the same
        // bytes.
        EXPECT_EQ(ToHex(HashOneShot(sha1::CompressPortable, data.data(), length)),
                  ToHex(HashOneShot(sha1::CompressShaExtensions, data.data(), length)));
    }
}

TEST(Sha1, PathsAgreeOnRawCompress) {
    if (!sha1::HasShaExtensions()) {
        GTEST_SKIP() << "CPU lacks the SHA extensions";
    }
    // Starting from arbitrary states checks the state loading and storing, not only the
    // standard initial value.
    std::mt19937 rng(99);
    // Several blocks in one call check that the state is carried from block to block inside the
    // function.
    for (std::size_t blocks = 1; blocks <= 20; ++blocks) {
        SCOPED_TRACE(blocks);
        std::vector<std::uint8_t> data(blocks * 64);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(rng());
        }
        std::uint32_t portable[5];
        for (auto& w : portable) {
            w = static_cast<std::uint32_t>(rng());
        }
        std::uint32_t fast[5];
        // Compress updates the state in place, so each path needs its own copy of the same start.
        std::copy(std::begin(portable), std::end(portable), std::begin(fast));
        sha1::CompressPortable(portable, data.data(), blocks);
        sha1::CompressShaExtensions(fast, data.data(), blocks);
        EXPECT_TRUE(std::equal(std::begin(portable), std::end(portable), std::begin(fast)));
    }
}

TEST(Sha1, BestCompressFollowsCpu) {
    const sha1::CompressFn expected =
        sha1::HasShaExtensions() ? sha1::CompressShaExtensions : sha1::CompressPortable;
    // Compares function pointers: the choice itself is checked, which a digest could not show
    // because both paths give the same one.
    EXPECT_EQ(sha1::BestCompress(), expected);

    // Made without a compress function, so this also covers the default constructor.
    CSHA1 h;
    const std::string message = "abc";
    h.Update(Bytes(message), message.size());
    h.Final();
    EXPECT_EQ(h.ReportHash(0), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, CpuDetectionMatchesKernelFlags) {
#if defined(__x86_64__) || defined(__i386__)
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // rfind with position 0 matches only at the start of the line. The loop stops at the first
    // flags line or at the end of the file; the same test afterwards tells the two apart, and also
    // covers a file that did not open.
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.rfind("flags", 0) != 0) {
        GTEST_SKIP() << "no /proc/cpuinfo flags line";
    }
    std::istringstream words(line);
    bool sha = false;
    bool ssse3 = false;
    bool sse41 = false;
    for (std::string w; words >> w;) {
        // Whole words are compared, so a flag that merely contains one of these names does not
        // count.
        sha = sha || w == "sha_ni";
        ssse3 = ssse3 || w == "ssse3";
        sse41 = sse41 || w == "sse4_1";
    }
    // The SHA instructions alone are not enough: detection also demands SSSE3 and SSE4.1, so all
    // three flags must be present.
    EXPECT_EQ(sha1::HasShaExtensions(), sha && ssse3 && sse41);
#else
    EXPECT_FALSE(sha1::HasShaExtensions());
#endif
}

// mode picks the form of the report: 0 is lower-case hex, 1 is decimal bytes separated by spaces
// without leading zeros, so 0xa9 becomes 169 and 0x07 becomes 7. Other values give an error text
// in place of a digest.
struct ReportCase {
    const char* message;
    int mode;
    const char* expected;
};

TEST(Sha1, ReportHashModes) {
    const ReportCase cases[] = {
        {"abc", 0, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abc", 1, "169 153 62 54 71 6 129 106 186 62 37 113 120 80 194 108 156 208 216 157"},
        {"", 1, "218 57 163 238 94 107 75 13 50 85 191 239 149 96 24 144 175 216 7 9"},
        {"abc", 2, "Error: Unknown report type!"},
        {"abc", -1, "Error: Unknown report type!"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.message << "\" mode " << c.mode);
        const std::string message = c.message;
        CSHA1 h(sha1::CompressPortable);
        h.Update(Bytes(message), message.size());
        h.Final();
        EXPECT_EQ(h.ReportHash(c.mode), c.expected);
    }
}

TEST(Sha1, GetHashMatchesHexReport) {
    for (const Vector& v : KnownVectors()) {
        SCOPED_TRACE(v.name);
        CSHA1 h(sha1::CompressPortable);
        h.Update(Bytes(v.message), v.message.size());
        h.Final();
        Digest d;
        h.GetHash(d.data());
        // Both are read from one finished object, which also shows that GetHash leaves the digest
        // in place for ReportHash.
        EXPECT_EQ(ToHex(d), h.ReportHash(0));
    }
}

TEST(Sha1, FinalFreezesDigest) {
    const std::string message = "abc";
    CSHA1 h(sha1::CompressPortable);
    h.Update(Bytes(message), message.size());
    h.Final();
    // A second Final must not pad again, and an Update after Final must be ignored; either one
    // taking effect would change the digest.
    h.Final();
    h.Update(Bytes(message), message.size());
    EXPECT_EQ(h.ReportHash(0), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, EmptyUpdateWithNullPointerIsHarmless) {
    CSHA1 h(sha1::CompressPortable);
    // An empty vector may return null from data(), so a null pointer with length 0 can come from
    // ordinary callers.
    h.Update(nullptr, 0);
    h.Final();
    EXPECT_EQ(h.ReportHash(0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Records every call CSHA1 makes to its compress function, then does the real work,
// so the test can see how Update hands blocks over.
struct CompressCall {
    const std::uint8_t* blocks;
    std::size_t count;
};
// A global because CompressFn is a plain function pointer and cannot carry a capture. A test has
// to clear it before use.
std::vector<CompressCall> g_calls;

void RecordingCompress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count) {
    g_calls.push_back({blocks, count});
    sha1::CompressPortable(state, blocks, count);
}

TEST(Sha1, WholeBlocksGoStraightFromCallerBuffer) {
    // 808 bytes, exactly the sum of the updates below: 640 + 10 + 54 + 64 + 40.
    std::vector<std::uint8_t> data(64 * 12 + 40);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::uint8_t* base = data.data();
    // Tells a pointer into the test's data from one into the buffer inside CSHA1.
    auto inCallerBuffer = [&](const std::uint8_t* p) {
        return p >= base && p < base + data.size();
    };

    g_calls.clear();
    CSHA1 h(RecordingCompress);
    // Aligned start: all ten blocks in a single call, no copy.
    h.Update(base, 64 * 10);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].blocks, base);
    EXPECT_EQ(g_calls[0].count, 10u);

    // 10 bytes stay buffered.
    h.Update(base + 640, 10);
    EXPECT_EQ(g_calls.size(), 1u);

    // The buffered block is completed and compressed from the internal buffer, then the
    // remaining whole block goes straight from the caller's memory.
    h.Update(base + 650, 54 + 64 + 40);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_FALSE(inCallerBuffer(g_calls[1].blocks));
    EXPECT_EQ(g_calls[1].count, 1u);
    EXPECT_EQ(g_calls[2].blocks, base + 704);
    EXPECT_EQ(g_calls[2].count, 1u);

    h.Final();
    Digest got;
    h.GetHash(got.data());
    // Recording must not hide an error in the hand-over: the digest of the split input still has
    // to equal that of one call.
    EXPECT_EQ(ToHex(got), ToHex(HashOneShot(sha1::CompressPortable, base, data.size())));
}

// Keeps only what the length test needs: how many blocks arrived and the last one.
std::uint64_t g_blockTotal = 0;
std::array<std::uint8_t, 64> g_lastBlock;

// Leaves the state alone, so the digest means nothing in this test. count must be at least 1, as
// count - 1 picks the last block.
void LastBlockCompress(std::uint32_t*, const std::uint8_t* blocks, std::size_t count) {
    g_blockTotal += count;
    std::copy(blocks + (count - 1) * 64, blocks + count * 64, g_lastBlock.begin());
}

TEST(Sha1, LengthFieldIsSixtyFourBitsPastFourGiB) {
    // Compressing 4 GiB for real would take seconds, so this watches only the padding
    // block; the compress functions themselves are covered by the vectors above.
    const std::vector<std::uint8_t> chunk(1 << 20, 0);
    const std::uint8_t tail[3] = {1, 2, 3};
    // 2^32 + 3 bytes: just past the point where a 32-bit byte count would wrap to 3.
    const std::uint64_t total = (std::uint64_t{1} << 32) + sizeof(tail);

    g_blockTotal = 0;
    CSHA1 h(LastBlockCompress);
    // 4096 chunks of 1 MiB make exactly 4 GiB; another chunk would pass total, so the loop ends
    // with the three tail bytes left to add.
    for (std::uint64_t done = 0; done + chunk.size() <= total; done += chunk.size()) {
        h.Update(chunk.data(), chunk.size());
    }
    h.Update(tail, sizeof(tail));
    h.Final();

    // total / 64 whole blocks, plus one: 3 tail bytes, the 0x80 and the 8 length bytes fit into a
    // single block.
    EXPECT_EQ(g_blockTotal, total / 64 + 1);
    std::array<std::uint8_t, 64> expected{};
    std::copy(std::begin(tail), std::end(tail), expected.begin());
    expected[sizeof(tail)] = 0x80;
    // 2^35 + 24 bits, so the length bytes are 00 00 00 08 00 00 00 18. A length kept in 32 bits
    // would lose the 08.
    const std::uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i) {
        expected[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    EXPECT_EQ(g_lastBlock, expected);
}

}  // namespace
}  // namespace kefan
