#pragma once

#include <string>

#include "platform/core/units.h"
#include "system/ziparchive.h"

namespace kefan {

// The ZIP component. File names here are as the operating system spells them.
class ZipComponent : public Component {
public:
    explicit ZipComponent(std::string name) : Component(std::move(name)) {}

    // ExtractZip.
    ZipResult Extract(const std::string& archivePath, const std::string& targetDir,
                      std::int64_t maxTotalBytes);
};

}  // namespace kefan
