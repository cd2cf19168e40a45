// The Linux store: what sits at its path and is not a store it can read, its size limit, its
// atomic replace.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "registry_fixture.h"
#include "system/files.h"
#include "system/registrystore.h"

using namespace kefan;

namespace {

class RegistryStoreTest : public RegistryTest {
protected:
    std::string StoreFile() { return fresh.Snapshot(); }
};

TEST_F(RegistryStoreTest, WritesLeaveNoTemporaryFiles) {
    ASSERT_TRUE(registry.WriteValue(kTestKey, "bin", "x", 4));
    ASSERT_TRUE(registry.WriteValue(kTestKey, "bin", "y", 4));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(reg::StorePath()).parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

// Whatever sits at the store's path and is not a store we can read is left alone: reads find
// nothing and writes fail, at once and without reading more than the store's limit.
TEST_F(RegistryStoreTest, UnreadableStoreIsNeverOverwritten) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // A store of exactly the given size that parses, padded with empty lines.
    const auto storeOfSize = [](std::size_t size) {
        std::string store = "kefan-registry 1\nkey ";
        for (const char c : std::string("HKEY_CURRENT_USER\\Big")) {
            static constexpr char kDigits[] = "0123456789abcdef";
            store += kDigits[static_cast<unsigned char>(c) >> 4];
            store += kDigits[c & 15];
        }
        store += "\nvalue - 1 " + std::string(2 * ((size - store.size() - 20) / 2), 'a') + "\n";
        return store + std::string(size - store.size(), '\n');
    };
    const std::vector<Case> cases = {
        {"not a store",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a store\n\x01\x02";
         }},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to an endless device",
         [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a store one byte over 1 MiB",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << storeOfSize((1 << 20) + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = reg::StorePath();
        fs::remove_all(path);
        ASSERT_TRUE(registry.WriteValue(kSoundKey, "", "a.wav", 1));
        fs::remove(path);
        c.make(path);
        const fs::file_status before = fs::symlink_status(path);
        const std::string bytes = fs::is_regular_file(before) ? StoreFile() : "";
        EXPECT_EQ(Read(kSoundKey, "", nullptr), "");
        EXPECT_EQ(registry.OpenKeyByPath(kSoundKey, false), 0u);
        EXPECT_FALSE(registry.WriteValue("HKEY_CURRENT_USER\\New", "", "x", 1));
        EXPECT_FALSE(SilenceNavigationClick());
        EXPECT_EQ(fs::symlink_status(path).type(), before.type());
        if (fs::is_regular_file(before)) {
            EXPECT_EQ(StoreFile(), bytes);
        }
        fs::remove_all(path);
    }
    // The other side of the limit: a store of exactly 1 MiB is read.
    std::ofstream(reg::StorePath(), std::ios::binary | std::ios::trunc) << storeOfSize(1 << 20);
    ASSERT_EQ(fs::file_size(reg::StorePath()), 1u << 20);
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\Big", "", nullptr).size() % 2, 0u);
    EXPECT_GT(Read("HKEY_CURRENT_USER\\Big", "", nullptr).size(), 500'000u);
}

TEST_F(RegistryStoreTest, AWriteThatWouldPassTheLimitFails) {
    ASSERT_TRUE(registry.WriteValue(kSoundKey, "", "a.wav", 1));
    const std::string store = StoreFile();
    // Hex doubles the bytes in the file.
    EXPECT_FALSE(registry.WriteValue(kSoundKey, "big", std::string(1 << 19, 'x'), 3));
    EXPECT_EQ(StoreFile(), store);
    EXPECT_TRUE(registry.WriteValue(kSoundKey, "big", std::string(1 << 18, 'x'), 3));
    EXPECT_EQ(Read(kSoundKey, "big", nullptr).size(), 1u << 18);
}

}  // namespace
