// Strings of every size around the block sizes of a tree's store, alone and after one another,
// come back byte for byte from decoding, copying and re-encoding. A store block smaller than
// the string put in it corrupted memory on most real torrents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "torrent/atom.h"
#include "torrent/bencode.h"

using namespace kefan;

namespace {

// 0 to 8, then n-1, n and n+1 for every power of two up to 1 MiB.
std::vector<std::size_t> BoundarySizes() {
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 8; ++n) {
        sizes.push_back(n);
    }
    for (std::size_t p = 16; p <= (std::size_t{1} << 20); p *= 2) {
        sizes.insert(sizes.end(), {p - 1, p, p + 1});
    }
    return sizes;
}

// Bytes that differ by position and by size, so a string copied to the wrong place or cut
// short shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + size * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

std::string Encoded(const std::string& bytes) { return std::to_string(bytes.size()) + ":" + bytes; }

AtomPtr Decode(const std::string& bytes) {
    return DecodeElement(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         static_cast<std::int64_t>(bytes.size()), 0);
}

// The list's strings, in order, each compared with what was put in.
void ExpectStrings(const CAtom& atom, const std::vector<std::string>& strings) {
    ASSERT_TRUE(atom.IsList());
    const auto& list = static_cast<const CAtomList&>(atom);
    ASSERT_EQ(list.Size(), strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        ASSERT_TRUE(list.At(i)->IsString());
        ASSERT_TRUE(static_cast<const CAtomString*>(list.At(i))->Bytes() == strings[i])
            << "string " << i << " of " << strings[i].size() << " bytes";
    }
}

void ExpectRoundTrip(const std::vector<std::string>& strings) {
    std::string input = "l";
    for (const auto& s : strings) {
        input += Encoded(s);
    }
    input += "e";
    const AtomPtr decoded = Decode(input);
    ASSERT_TRUE(decoded);
    ExpectStrings(*decoded, strings);
    ASSERT_TRUE(EncodeCanonical(*decoded) == input);
    const AtomPtr copy = CloneAtom(*decoded);
    ExpectStrings(*copy, strings);
    ASSERT_TRUE(EncodeCanonical(*copy) == input);
    // A copy of a copy starts from a store that is already full of blocks.
    ExpectStrings(*CloneAtom(*copy), strings);
}

}  // namespace

TEST(Store, EachSizeAloneInItsOwnTree) {
    for (std::size_t size : BoundarySizes()) {
        SCOPED_TRACE(size);
        ExpectRoundTrip({Pattern(size)});
    }
}

TEST(Store, EverySizeAfterOneAnotherInOneTree) {
    const std::vector<std::size_t> sizes = BoundarySizes();
    std::vector<std::string> ascending;
    for (std::size_t size : sizes) {
        ascending.push_back(Pattern(size));
    }
    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    // Small strings between the large ones leave each block partly used when the next
    // request comes.
    std::vector<std::string> interleaved;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        interleaved.push_back(Pattern(i % 13));
        interleaved.push_back(Pattern(sizes[(i * 7) % sizes.size()]));
    }
    for (const auto* strings : {&ascending, &descending, &interleaved}) {
        ExpectRoundTrip(*strings);
    }
}

TEST(Store, ContainersOfEveryElementCount) {
    // Lists and dictionaries whose element arrays land around the same block sizes.
    for (std::size_t count : {1u, 255u, 256u, 257u, 511u, 512u, 513u, 8191u, 8192u, 8193u, 32767u,
                              32768u, 32769u, 131072u}) {
        SCOPED_TRACE(count);
        std::string list = "l";
        std::string dict = "d";
        for (std::size_t i = 0; i < count; ++i) {
            list += "i" + std::to_string(i) + "e";
            char key[24];
            std::snprintf(key, sizeof key, "%09zu", i);
            dict += Encoded(key) + "i" + std::to_string(i) + "e";
        }
        list += "e";
        dict += "e";
        for (const std::string* input : {&list, &dict}) {
            const AtomPtr decoded = Decode(*input);
            ASSERT_TRUE(decoded);
            ASSERT_TRUE(EncodeCanonical(*decoded) == *input);
            ASSERT_TRUE(EncodeCanonical(*CloneAtom(*decoded)) == *input);
        }
    }
}
