#pragma once

#include <cstddef>
#include <memory>

namespace kefan {

// An uninitialised block for one large buffer that is filled once and read through. Where the
// system offers it (Linux), blocks of 4 MiB and more ask for transparent huge pages: on first
// touch a 40 MB buffer in small pages costs more than reading and hashing it. Throws
// std::bad_alloc like new.
std::shared_ptr<char[]> AllocateLargeBlock(std::size_t size);

}  // namespace kefan
