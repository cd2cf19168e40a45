#include "torrent/bytes.h"

#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kefan {

std::shared_ptr<char[]> AllocateBytes(std::size_t size) {
#if defined(__linux__)
    constexpr std::size_t kHugePage = 2 << 20;
    if (size >= 2 * kHugePage) {
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        if (void* memory = std::aligned_alloc(kHugePage, rounded)) {
            madvise(memory, rounded, MADV_HUGEPAGE);
            return std::shared_ptr<char[]>(static_cast<char*>(memory), [](char* p) { std::free(p); });
        }
    }
#endif
    return std::make_shared_for_overwrite<char[]>(size);
}

}  // namespace kefan
