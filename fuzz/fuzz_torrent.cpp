// Decoding, re-encoding and hashing of arbitrary bytes must never crash, read out of bounds or
// hit undefined behaviour, and what decodes must re-encode to exactly its canonical length.

#include <cstdint>
#include <cstdlib>

#include "torrent/bencode.h"
#include "torrent/torrentfileinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto length = static_cast<std::int64_t>(size);
    if (kefan::AtomPtr atom = kefan::DecodeElement(data, length, 0)) {
        const std::string encoded = kefan::EncodeCanonical(*atom);
        if (static_cast<std::int64_t>(encoded.size()) != atom->CanonicalLength()) {
            std::abort();
        }
        // Canonical bytes are a fixed point.
        kefan::AtomPtr again =
            kefan::DecodeElement(reinterpret_cast<const std::uint8_t*>(encoded.data()),
                                 static_cast<std::int64_t>(encoded.size()), 0);
        if (!again || kefan::EncodeCanonical(*again) != encoded) {
            std::abort();
        }
        // A copy lives in a store of its own, filled in another order.
        if (kefan::EncodeCanonical(*kefan::CloneAtom(*atom)) != encoded) {
            std::abort();
        }
    }
    const auto record = kefan::LoadTorrentInfoFromBytes(data, length);
    if (!record->infoHash.empty() && record->infoHash.size() != 40) {
        std::abort();
    }
    return 0;
}
