/*
 * Serves blocks of 4 MiB and more from memory aligned to 2 MiB and advised for huge pages; smaller
 * ones, or a failed aligned allocation, fall back to an ordinary uninitialised array.
 */
#include "system/memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace kefan {

std::shared_ptr<char[]> AllocateLargeBlock(std::size_t size) {
    constexpr std::size_t kHugePage = 2 << 20;
    if (size >= 2 * kHugePage) {
        // aligned_alloc wants a multiple of the alignment, so 5 MiB becomes 6 MiB.
        const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
        if (void* memory = std::aligned_alloc(kHugePage, rounded)) {
            ::madvise(memory, rounded, MADV_HUGEPAGE);
            return std::shared_ptr<char[]>(static_cast<char*>(memory),
                                           [](char* p) { std::free(p); });
        }
    }
    return std::make_shared_for_overwrite<char[]>(size);
}

}  // namespace kefan
