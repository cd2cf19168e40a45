// Registry access over the per-user store, and the click-sound edit.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>

#include "../support/tempfile.h"
#include "system/files.h"
#include "system/gbk.h"
#include "registry/registryaccess.h"

using namespace kefan;

namespace {

const std::string kSoundKey =
    "HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1); }

    std::string Read(const std::string& path, const std::string& name, std::uint32_t* type) {
        std::uint32_t stored = 99;
        std::string value = registry.ReadValue(path, name, stored);
        if (type) *type = stored;
        return value;
    }
    std::string StoreFile() {
        std::string bytes;
        ReadWholeFile(reg::StorePath(), bytes);
        return bytes;
    }

    RegistryAccess registry;

private:
    TempDir m_config;
};

TEST_F(RegistryTest, RootNamesAreExact) {
    struct Case {
        std::string path;
        bool available;
    };
    const std::vector<Case> cases = {
        {"HKEY_CURRENT_USER\\Software\\Test", true},
        {"HKEY_CLASSES_ROOT\\x", true},
        {"HKEY_LOCAL_MACHINE\\x", true},
        {"HKEY_USERS\\x", true},
        {"hkey_current_user\\Software\\Test", false},
        {"HKEY_CURRENT_USER", false},  // no backslash
        {"HKCU\\Software", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const reg::Key key = registry.OpenKeyByPath(c.path, true);
        EXPECT_EQ(key != 0, c.available);
        if (key) reg::CloseKey(key);
    }
}

TEST_F(RegistryTest, KeysAndValuesRoundTrip) {
    const std::string binary("\0\x01\xff\0", 4);
    EXPECT_EQ(registry.OpenKeyByPath("HKEY_CURRENT_USER\\A\\B", false), 0u);
    ASSERT_TRUE(registry.WriteValue("HKEY_CURRENT_USER\\A\\B", "", "default", 1));
    ASSERT_TRUE(registry.WriteValue("HKEY_CURRENT_USER\\A\\B", "bin", binary, 3));
    ASSERT_TRUE(registry.WriteValue("HKEY_CURRENT_USER\\A\\B", "empty", "", 0));

    std::uint32_t type = 0;
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\A\\B", "", &type), "default");
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\A\\B", "bin", &type), binary);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\A\\B", "empty", &type), "");
    EXPECT_EQ(type, 0u);
    // Like the original, key and value names ignore case; the parent was created too.
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\a\\b", "BIN", nullptr), binary);
    const reg::Key parent = registry.OpenKeyByPath("HKEY_CURRENT_USER\\A", false);
    EXPECT_NE(parent, 0u);
    reg::CloseKey(parent);
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\A\\B", "missing", nullptr), "");
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\A\\C", "", nullptr), "");

    // Overwriting keeps one value, in place; the store leaves no temporary files behind.
    ASSERT_TRUE(registry.WriteValue("HKEY_CURRENT_USER\\A\\B", "bin", "x", 4));
    EXPECT_EQ(Read("HKEY_CURRENT_USER\\A\\B", "bin", &type), "x");
    EXPECT_EQ(type, 4u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(reg::StorePath()).parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(RegistryTest, DescribeValueType) {
    const std::string key = "HKEY_CURRENT_USER\\Types";
    EXPECT_EQ(registry.DescribeValueType(key, "x"), Utf8ToGbk("REG_NONE - 字节集，值为：0"));
    ASSERT_NE(registry.OpenKeyByPath(key, true), 0u);
    EXPECT_EQ(registry.DescribeValueType(key, "x"), Utf8ToGbk("REG_NONE - 字节集，值为：0"));

    struct Case {
        std::uint32_t type;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, "REG_NONE - 字节集，值为：0"},
        {1, "REG_SZ - 字符串值，值为：1"},
        {2, "REG_REG_EXPAND_SZ - 可扩充字符串值，值为：2"},
        {3, "REG_BINARY - 二进制，值为：3"},
        {4, "REG_DWORD - DWORD，值为：4"},
        {7, "REG_MULTI_SZ - 多字符串值，值为：7"},
        {5, ""},
        {11, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = "v" + std::to_string(c.type);
        ASSERT_TRUE(registry.WriteValue(key, name, "data", c.type));
        EXPECT_EQ(registry.DescribeValueType(key, name), Utf8ToGbk(c.expected));
    }
    // Not found after enumerating some values.
    EXPECT_EQ(registry.DescribeValueType(key, "absent"), "");
    // A name longer than the 255-byte buffer ends the enumeration.
    const std::string longKey = "HKEY_CURRENT_USER\\Long";
    ASSERT_TRUE(registry.WriteValue(longKey, std::string(300, 'n'), "x", 1));
    ASSERT_TRUE(registry.WriteValue(longKey, "after", "x", 1));
    EXPECT_EQ(registry.DescribeValueType(longKey, "after"), Utf8ToGbk("REG_NONE - 字节集，值为：0"));
}

TEST_F(RegistryTest, SilenceNavigationClick) {
    struct Case {
        const char* name;
        bool present;
        std::string value;
        std::uint32_t type;
        bool result;
        std::string after;
    };
    const std::string fw = "\xa1\xa1";
    const std::vector<Case> cases = {
        {"missing", false, "", 0, false, ""},
        {"empty", true, "", 1, false, ""},
        {"only spaces", true, "  " + fw + " ", 1, false, "  " + fw + " "},
        {"silenced before", true, "C:\\click.wav1", 1, true, "C:\\click.wav1"},
        {"a path", true, "C:\\Windows\\Media\\click.wav", 1, true,
         "C:\\Windows\\Media\\click.wav1"},
        {"expand string stays type 2", true, "%SystemRoot%\\click.wav", 2, true,
         "%SystemRoot%\\click.wav1"},
        {"zero byte ends the text", true, std::string("a.wav\0junk", 10), 1, true, "a.wav1"},
        {"type without label becomes 0", true, "a.wav", 5, true, "a.wav1"},
        {"a line break is not a space", true, "\r\n", 1, true, "\r\n1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(reg::StorePath());
        if (c.present) {
            ASSERT_TRUE(registry.WriteValue(kSoundKey, "", c.value, c.type));
        }
        EXPECT_EQ(SilenceNavigationClick(), c.result);
        std::uint32_t type = 0;
        const std::string after = Read(kSoundKey, "", &type);
        EXPECT_EQ(after, c.present ? c.after : "") << "case " << c.name;
        if (c.present && c.after != c.value) {
            EXPECT_EQ(type, c.type == 5 ? 0u : c.type);
            // A second run finds the trailing 1 and changes nothing.
            const std::string store = StoreFile();
            EXPECT_TRUE(SilenceNavigationClick());
            EXPECT_EQ(StoreFile(), store);
        }
    }
}

// Whatever sits at the store's path and is not a store we can read is left alone: reads find
// nothing and writes fail, at once and without reading more than the store's limit.
TEST_F(RegistryTest, UnreadableStoreIsNeverOverwritten) {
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
        {"not a store", [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a store\n\x01\x02";
         }},
        {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to an endless device",
         [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        {"a folder", [](const std::string& path) { fs::create_directory(path); }},
        {"a store one byte over 1 MiB", [&](const std::string& path) {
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

TEST_F(RegistryTest, AWriteThatWouldPassTheLimitFails) {
    ASSERT_TRUE(registry.WriteValue(kSoundKey, "", "a.wav", 1));
    const std::string store = StoreFile();
    // Hex doubles the bytes in the file.
    EXPECT_FALSE(registry.WriteValue(kSoundKey, "big", std::string(1 << 19, 'x'), 3));
    EXPECT_EQ(StoreFile(), store);
    EXPECT_TRUE(registry.WriteValue(kSoundKey, "big", std::string(1 << 18, 'x'), 3));
    EXPECT_EQ(Read(kSoundKey, "big", nullptr).size(), 1u << 18);
}

}  // namespace
