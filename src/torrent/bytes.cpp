/*
 * Gets each buffer straight from AllocateLargeBlock, keeping no state here.
 */
#include "torrent/bytes.h"

#include "system/memory.h"

namespace kefan {

std::shared_ptr<char[]> AllocateBytes(std::size_t size) { return AllocateLargeBlock(size); }

}  // namespace kefan
