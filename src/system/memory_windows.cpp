#include "system/memory.h"

namespace kefan {

// Large pages need a privilege ordinary users lack: plain memory.
std::shared_ptr<char[]> AllocateLargeBlock(std::size_t size) {
    return std::make_shared_for_overwrite<char[]>(size);
}

}  // namespace kefan
