#pragma once

#include <cstddef>
#include <memory>

namespace kefan {

// An uninitialised byte buffer. Large ones ask for transparent huge pages where the system has
// them: on first touch a 40 MB buffer in small pages costs more than reading and hashing it.
std::shared_ptr<char[]> AllocateBytes(std::size_t size);

}  // namespace kefan
