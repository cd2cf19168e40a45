/*
 * Keeps the registry store file in a temporary folder by pointing XDG_CONFIG_HOME there before a
 * test uses the store; Clear deletes that file and Snapshot returns its raw bytes.
 */
#include "fresh_registry.h"

#include <cstdlib>
#include <filesystem>

#include "../support/tempfile.h"
#include "system/files.h"
#include "system/registrystore.h"

struct FreshRegistry::Saved {
    TempDir config;
};

FreshRegistry::FreshRegistry() : m_saved(std::make_unique<Saved>()) {
    setenv("XDG_CONFIG_HOME", m_saved->config.Path().c_str(), 1);
}

FreshRegistry::~FreshRegistry() = default;

void FreshRegistry::Clear() { std::filesystem::remove(kefan::reg::StorePath()); }

std::string FreshRegistry::Snapshot() const {
    std::string bytes;
    kefan::ReadWholeFile(kefan::reg::StorePath(), bytes);
    return bytes;
}
