#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fresh_registry.h"
#include "registry/registryaccess.h"

// A fresh registry for each test, and a read that reports the stored type.
class RegistryTest : public ::testing::Test {
protected:
    std::string Read(const std::string& path, const std::string& name, std::uint32_t* type) {
        std::uint32_t stored = 99;
        std::string value = registry.ReadValue(path, name, stored);
        if (type) *type = stored;
        return value;
    }

    kefan::RegistryAccess registry;
    FreshRegistry fresh;
};
