// Registry access and the click-sound edit, against the program's registry on each system:
// the per-user store on Linux, the system's registry on Windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_fixture.h"
#include "system/gbk.h"

using namespace kefan;

namespace {

TEST_F(RegistryTest, RootNamesAreExact) {
    struct Case {
        std::string path;
        bool available;
    };
    const std::vector<Case> cases = {
        {kTestKey, true},
        {"HKEY_CLASSES_ROOT\\kefan-test", true},
        {"HKEY_LOCAL_MACHINE\\Software\\kefan-test", true},
        {"HKEY_USERS\\.DEFAULT\\Software\\kefan-test", true},
        {"hkey_current_user\\Software\\kefan-test", false},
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
    const std::string key = kTestKey + "\\A\\B";
    EXPECT_EQ(registry.OpenKeyByPath(key, false), 0u);
    ASSERT_TRUE(registry.WriteValue(key, "", "default", 1));
    ASSERT_TRUE(registry.WriteValue(key, "bin", binary, 3));
    ASSERT_TRUE(registry.WriteValue(key, "empty", "", 0));

    std::uint32_t type = 0;
    EXPECT_EQ(Read(key, "", &type), "default");
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(Read(key, "bin", &type), binary);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(Read(key, "empty", &type), "");
    EXPECT_EQ(type, 0u);
    // Like the original, key and value names ignore case; the parent was created too.
    EXPECT_EQ(Read(kTestKey + "\\a\\b", "BIN", nullptr), binary);
    const reg::Key parent = registry.OpenKeyByPath(kTestKey + "\\A", false);
    EXPECT_NE(parent, 0u);
    reg::CloseKey(parent);
    EXPECT_EQ(Read(key, "missing", nullptr), "");
    EXPECT_EQ(Read(kTestKey + "\\A\\C", "", nullptr), "");

    // Overwriting keeps one value, in place.
    ASSERT_TRUE(registry.WriteValue(key, "bin", "x", 4));
    EXPECT_EQ(Read(key, "bin", &type), "x");
    EXPECT_EQ(type, 4u);
    // Text types carry program text both ways, zero bytes included.
    const std::string text = Utf8ToGbk("声音\\点击.wav") + std::string("\0b", 2);
    for (const std::uint32_t textType : {1u, 2u, 7u}) {
        SCOPED_TRACE(textType);
        ASSERT_TRUE(registry.WriteValue(key, Utf8ToGbk("名"), text, textType));
        EXPECT_EQ(Read(key, Utf8ToGbk("名"), &type), text);
        EXPECT_EQ(type, textType);
    }
}

TEST_F(RegistryTest, DescribeValueType) {
    const std::string key = kTestKey + "\\Types";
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
    // A name longer than the 255-byte buffer ends the enumeration. It is written first and
    // sorts first, for systems that list values by name rather than by age.
    const std::string longKey = kTestKey + "\\Long";
    ASSERT_TRUE(registry.WriteValue(longKey, std::string(300, 'a'), "x", 1));
    ASSERT_TRUE(registry.WriteValue(longKey, "after", "x", 1));
    EXPECT_EQ(registry.DescribeValueType(longKey, "after"),
              Utf8ToGbk("REG_NONE - 字节集，值为：0"));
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
        fresh.Clear();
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
            const std::string before = fresh.Snapshot();
            EXPECT_TRUE(SilenceNavigationClick());
            EXPECT_EQ(fresh.Snapshot(), before);
        }
    }
}

}  // namespace
