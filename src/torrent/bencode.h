#pragma once

#include <cstdint>
#include <string>

#include "torrent/atom.h"

namespace kefan {

// Decodes one element starting at pos. Returns nothing when pos is past the data or the
// element (or anything inside it) cannot be decoded. Containers advance over their elements by
// each element's canonical length, not by the bytes it took in the input; for canonical input
// the two agree. Never reads outside [data, data + size) and never recurses, so any nesting
// depth is safe.
AtomPtr DecodeElement(const std::uint8_t* data, std::int64_t size, std::int64_t pos);

// The canonical encoding: integers without leading zeros, strings as length ':' bytes,
// dictionary keys in byte order. The output is sized by CanonicalLength up front.
std::string EncodeCanonical(const CAtom& atom);

// Same, into a buffer of at least atom.CanonicalLength() bytes; returns the end of what was
// written. Lets callers skip zero-filling a large buffer they are about to overwrite.
char* EncodeCanonicalInto(const CAtom& atom, char* out);

}  // namespace kefan
