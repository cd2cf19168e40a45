#include "platform/zip.h"

#include "platform/ziparchive.h"

namespace kefan {

bool ZipComponent::Extract(const std::string& archivePath, const std::string& targetDir) {
    return ExtractZip(archivePath, targetDir);
}

}  // namespace kefan
