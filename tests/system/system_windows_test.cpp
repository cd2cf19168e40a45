// What only Windows has: file attributes, sharing modes, the drive-rooted lock path.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "../support/tempfile.h"
#include "system/files.h"
#include "system/wide.h"

namespace kefan {
namespace {

std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(WindowsFiles, LockFileIsTheDriveRootedOne) { EXPECT_EQ(InstanceLockPath(), "c:\\cvp"); }

// A name that is not valid UTF-8, or a system name with a lone surrogate, converts with U+FFFD
// in place of the bad part; the file functions take it like any other name.
TEST(WindowsFiles, NamesThatDoNotConvert) {
    const std::string invalid =
        "a\xff"
        "b";
    EXPECT_EQ(FileSystemPath(invalid).native(),
              L"a\xfffd"
              L"b");
    EXPECT_TRUE(RemoveTree(invalid)) << "nothing of it was there";
    const std::wstring loneSurrogate = {L'a', static_cast<wchar_t>(0xd800), L'b'};
    EXPECT_EQ(FileSystemPathName(std::filesystem::path(loneSurrogate)),
              "a\xef\xbf\xbd"
              "b");
}

TEST(WindowsFiles, HiddenMeansHiddenAndArchiveOnly) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "cvp");
    ASSERT_TRUE(WriteWholeFile(path, std::string(1, '\0')));
    ASSERT_TRUE(::SetFileAttributesW(wide::FromUtf8(path).c_str(),
                                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileHidden(path));
    EXPECT_EQ(::GetFileAttributesW(wide::FromUtf8(path).c_str()), 0x22u);
}

// The lock is opened without sharing: no other open, for reading or for removal, gets in.
TEST(WindowsFiles, ExclusiveOpenSharesNothing) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "cvp");
    ASSERT_TRUE(WriteWholeFile(path, std::string(1, '\0')));
    const int file = OpenExclusive(path);
    ASSERT_GT(file, 0);
    const HANDLE reader = ::CreateFileW(wide::FromUtf8(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveFile(path));
    CloseFile(file);
    EXPECT_TRUE(RemoveFile(path));
}

// A reader of another program that does not share deletion keeps the old file: the replace
// fails and leaves the content whole and no temporary file behind.
TEST(WindowsFiles, ReplaceRefusedByAReaderThatDeniesIt) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "store");
    ASSERT_TRUE(WriteWholeFile(path, "old content"));
    const HANDLE reader = ::CreateFileW(wide::FromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReplaceFileAtomically(path, "new"));
    ::CloseHandle(reader);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(ReplaceFileAtomically(path, "new"));
}

}  // namespace
}  // namespace kefan
