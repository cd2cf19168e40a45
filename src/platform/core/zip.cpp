#include "platform/core/zip.h"

#include "system/ziparchive.h"

namespace kefan {

ZipResult ZipComponent::Extract(const std::string& archivePath, const std::string& targetDir,
                                std::int64_t maxTotalBytes) {
    return ExtractZip(archivePath, targetDir, maxTotalBytes);
}

}  // namespace kefan
