// Files, the instance lock and processes, the same cases on every system. A second process is
// the helper beside this test (system_helper.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/environment.h"
#ifndef _WIN32
#include "../support/rights.h"
#endif
#include "../support/tempfile.h"
#include "system/files.h"
#include "system/gbk.h"
#include "system/process.h"
#include "system/settings.h"

namespace kefan {
namespace {

namespace fs = std::filesystem;

// Long enough for a loaded machine to start a process under an emulator; a pass takes
// milliseconds.
constexpr auto kPatience = std::chrono::seconds(30);

// The condition is tried before the clock is looked at, so it runs at least once. It may run many
// times, so whatever it does besides testing must bear repeating; some callers open a file or
// clean a folder in it.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// u8string gives UTF-8 on every system, also where paths are wide inside, but in C++20 its
// characters are char8_t. They are copied one by one to get an ordinary string.
std::string Utf8Path(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The helper has to be built into the same folder as this test. The suffix is a string literal
// joined on at compile time.
std::string Helper() {
    return Utf8Path(FileSystemPath(ProgramDirectory()) / ("system_helper" KEFAN_EXE_SUFFIX));
}

std::string Contents(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

// What the helper's "args" command wrote: its folder, then its arguments.
std::vector<std::string> Fields(const std::string& text) {
    // Lengths, not separators, part the fields, so an argument may be empty or contain colons,
    // tabs and quotes. "3:/ab0:5:a:b c" gives "/ab", then an empty field, then "a:b c": after each
    // field the position moves past the colon and the counted bytes.
    std::vector<std::string> fields;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t colon = text.find(':', pos);
        // A remainder without a colon ends the list, and the caller's check of the field count
        // then shows that something is missing.
        if (colon == std::string::npos) break;
        const std::size_t length = std::stoul(text.substr(pos, colon - pos));
        fields.push_back(text.substr(colon + 1, length));
        pos = colon + 1 + length;
    }
    return fields;
}

// The lock as the instance guard takes it: created with one zero byte and hidden when missing,
// then held by a helper process. While it is held no other process opens it; once that
// process has ended, the file left behind opens again, unchanged.
TEST(InstanceLock, HeldByOneProcessAtATime) {
    TempDir runtime;
    // Set before the path is asked for, so that where this variable counts the lock lies in the
    // test's own folder and not where a running program keeps its own.
    SetEnvironment("XDG_RUNTIME_DIR", Utf8Path(runtime.Path()).c_str());
    const std::string lock = InstanceLockPath();
    RemoveFile(lock);
    ASSERT_FALSE(FileExists(lock));
    ASSERT_TRUE(WriteWholeFile(lock, std::string(1, '\0')));
    ASSERT_TRUE(SetFileHidden(lock));

    const std::string ready = Utf8Path(runtime.Path() / "ready");
    const std::string release = Utf8Path(runtime.Path() / "release");
    ASSERT_TRUE(StartDetached(Helper(), "", {"hold", lock, ready, release}));
    // The helper writes READY only after it has tried the lock, so from here on the outcome is
    // settled and this process cannot win the race.
    ASSERT_TRUE(WaitFor([&] { return FileExists(ready); }));
    EXPECT_EQ(Contents(ready), "held");

    // Neither this process nor another one gets it now.
    ExclusiveOpen why = ExclusiveOpen::Opened;
    // The outcome starts as Opened, the one value that would be wrong here, so the next check
    // proves that the call has set it. Zero is the number for no file.
    EXPECT_EQ(OpenExclusive(lock, &why), 0);
    EXPECT_EQ(why, ExclusiveOpen::HeldElsewhere);
    const std::string secondReady = Utf8Path(runtime.Path() / "second-ready");
    // READY and RELEASE are the same path: by writing its outcome the second helper also releases
    // itself and ends without waiting out its hold.
    ASSERT_TRUE(StartDetached(Helper(), "", {"hold", lock, secondReady, secondReady}));
    ASSERT_TRUE(WaitFor([&] { return FileExists(secondReady); }));
    EXPECT_EQ(Contents(secondReady), "held elsewhere");

    // Once the holder has ended the stale file opens, one zero byte as it was written.
    ASSERT_TRUE(WriteWholeFile(release, ""));
    int file = 0;
    // The holder looks for the release file every 10 ms, so the first tries may still fail. A
    // failed try leaves zero in the variable; the first other number ends the wait and is the one
    // closed below.
    ASSERT_TRUE(WaitFor([&] { return (file = OpenExclusive(lock, &why)) != 0; }));
    EXPECT_EQ(why, ExclusiveOpen::Opened);
    CloseFile(file);
    EXPECT_EQ(Contents(lock), std::string(1, '\0'));
    RemoveFile(lock);
    SetEnvironment("XDG_RUNTIME_DIR", nullptr);
}

// Unusable has to stay apart from HeldElsewhere, which would mean that another instance is
// running. The first case also shows that opening the lock does not create it, so the caller must
// write the file beforehand.
TEST(InstanceLock, PathsThatCannotServe) {
    TempDir dir;
    ExclusiveOpen why = ExclusiveOpen::Opened;
    EXPECT_EQ(OpenExclusive(Utf8Path(dir.Path() / "missing"), &why), 0);
    EXPECT_EQ(why, ExclusiveOpen::Unusable);
    EXPECT_EQ(OpenExclusive(Utf8Path(dir.Path()), &why), 0);
    EXPECT_EQ(why, ExclusiveOpen::Unusable);
}

TEST(Processes, ArgumentsArriveUnchanged) {
    TempDir dir;
    // These are the texts that a joined command line easily breaks: an empty argument, quotes,
    // backslashes before a quote or at the end, tabs, shell characters and text outside ASCII.
    const std::vector<std::string> arguments = {
        "plain",        "two words",   "",          "quote\"inside", "\"",
        "trailing\\",   "back\\\\\"x", "a\\b\\c",   "tab\there",     "\\\\server\\share",
        "ends in \\\\", "&|<>^%PATH%", "中文 名字", "--x=\"y z\"",
    };
    const std::string out = Utf8Path(dir.Path() / "args");
    // The helper takes the first two for itself and reports only what follows them.
    std::vector<std::string> command = {"args", out};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(StartDetached(Helper(), Utf8Path(dir.Path()), command));
    ASSERT_TRUE(WaitFor([&] { return FileExists(out); }));
    const std::vector<std::string> fields = Fields(Contents(out));
    // The extra field is the helper's folder, which comes first. This stops the test on a short
    // list, so the indexes below stay in range.
    ASSERT_EQ(fields.size(), arguments.size() + 1);
    // Compared as folders and not as text, because the system may report the same folder under
    // another spelling, for example with links resolved.
    EXPECT_TRUE(fs::equivalent(FileSystemPath(fields[0]), dir.Path())) << fields[0];
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        EXPECT_EQ(fields[i + 1], arguments[i]) << "argument " << i;
    }
}

// The failure has to come back from StartDetached itself and not be lost in the detached process.
// The helper in the second case does exist, so only the working folder can be at fault; the third
// case names a folder as the program.
TEST(Processes, StartFailures) {
    TempDir dir;
    EXPECT_FALSE(StartDetached(Utf8Path(dir.Path() / "no-such-program"), ""));
    EXPECT_FALSE(StartDetached(Helper(), Utf8Path(dir.Path() / "no-such-folder")));
    EXPECT_FALSE(StartDetached(Utf8Path(dir.Path()), ""));
}

TEST(Processes, QuoteCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"a.exe"}, "a.exe"},
        {{"C:\\Program Files\\k.exe", "x"}, "\"C:\\Program Files\\k.exe\" x"},
        {{"a", ""}, "a \"\""},
        {{"a", "b\"c"}, "a \"b\\\"c\""},
        {{"a", "b\\\"c"}, "a \"b\\\\\\\"c\""},
        {{"a", "dir\\"}, "a dir\\"},
        {{"a", "dir with space\\"}, "a \"dir with space\\\\\""},
        {{"a", "x\\\\y"}, "a x\\\\y"},
        {{"a", "t\tb"}, "a \"t\tb\""},
        {{"a", std::string("z\0z", 3)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(QuoteCommandLine(c.arguments), c.line);
    }
}

// A running program's file is removed, or at least its name freed for the new one.
TEST(Processes, RemovingARunningExecutable) {
    TempDir dir;
    // A copy is run and removed, since the other tests still need the helper itself.
    const fs::path copy = dir.Path() / ("old-kefan" KEFAN_EXE_SUFFIX);
    fs::copy_file(FileSystemPath(Helper()), copy);
    const std::string lock = Utf8Path(dir.Path() / "lock");
    const std::string ready = Utf8Path(dir.Path() / "ready");
    const std::string release = Utf8Path(dir.Path() / "release");
    // The hold command opens the lock but does not create it. Here the lock serves as a sign of
    // life: it cannot be opened while the old program holds it.
    ASSERT_TRUE(WriteWholeFile(lock, ""));
    ASSERT_TRUE(StartDetached(Utf8Path(copy), "", {"hold", lock, ready, release}));
    ASSERT_TRUE(WaitFor([&] { return FileExists(ready); }));

    // The release file is not written yet, so the program is still running from this file.
    EXPECT_TRUE(RemoveExecutableAfterExit(Utf8Path(copy)));
    EXPECT_FALSE(fs::exists(copy));
    // The name must be free at once, while the old program runs, because an update puts the new
    // file in its place.
    ASSERT_TRUE(WriteWholeFile(Utf8Path(copy), "the new one"));
    EXPECT_EQ(Contents(Utf8Path(copy)), "the new one");

    ASSERT_TRUE(WriteWholeFile(release, ""));
    // The helper closes the lock just before it returns, so this can succeed a moment before the
    // process is gone. The cleanup below is therefore repeated as well.
    ASSERT_TRUE(WaitFor([&] { return OpenExclusive(lock) != 0; }));
    // Whatever was left aside goes once the old program has ended; the new one stays.
    ASSERT_TRUE(WaitFor([&] {
        // Where the running file could be removed outright, no ".old" file was made and the first
        // round already passes.
        RemoveLeftoverExecutables(Utf8Path(dir.Path()));
        return fs::directory_entry(dir.Path() / ("old-kefan" KEFAN_EXE_SUFFIX ".old")).exists() ==
               false;
    }));
    EXPECT_EQ(Contents(Utf8Path(copy)), "the new one");
    EXPECT_FALSE(RemoveExecutableAfterExit(Utf8Path(dir.Path() / "never-there")));
}

TEST(Files, NamesOutsideAsciiReachTheSystem) {
    TempDir dir;
    // The name travels from GBK through SystemFileName to the disk, and FileNameText has to turn
    // the listed name back into the same GBK bytes. Comparing the whole list also shows that no
    // second file came into being.
    const std::string name = Utf8ToGbk("种子 文件😀.torrent");
    const std::string path = Utf8Path(dir.Path()) + "/" + SystemFileName(name);
    ASSERT_TRUE(WriteWholeFile(path, "x"));
    EXPECT_TRUE(FileExists(path));
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        listed.push_back(FileNameText(Utf8Path(entry.path().filename())));
    }
    EXPECT_EQ(listed, std::vector<std::string>{name});
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(FileExists(path));
    // Removing what is no longer there reports false.
    EXPECT_FALSE(RemoveFile(path));
}

TEST(Files, ReadRegularFileKeepsItsLimit) {
    TempDir dir;
    // The limit is inclusive: 100,000 bytes are read and 100,001 are refused outright, not cut to
    // fit.
    constexpr std::int64_t kLimit = 100'000;
    struct Case {
        const char* name;
        std::int64_t size;  // -1: nothing there; -2: a folder
        BoundedRead expected;
    };
    const std::vector<Case> cases = {
        {"empty", 0, BoundedRead::Read},
        {"one byte under", kLimit - 1, BoundedRead::Read},
        {"at the limit", kLimit, BoundedRead::Read},
        {"one byte over", kLimit + 1, BoundedRead::Refused},
        {"past a read buffer", 65537, BoundedRead::Read},
        {"missing", -1, BoundedRead::Missing},
        {"a folder", -2, BoundedRead::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Utf8Path(dir.Path() / c.name);
        std::string content;
        // Seven is odd, so its multiples run through all 256 byte values before they repeat, zero
        // bytes and line ends included. The negative sizes skip the loop and leave the content
        // empty.
        for (std::int64_t i = 0; i < c.size; ++i) content += static_cast<char>(i * 7);
        if (c.size >= 0) {
            ASSERT_TRUE(WriteWholeFile(path, content));
        }
        if (c.size == -2) fs::create_directory(FileSystemPath(path));
        // Old text in the output shows that a refused or missing file clears it and does not leave
        // the caller with earlier data.
        std::string bytes = "stale";
        EXPECT_EQ(ReadRegularFile(path, kLimit, bytes), c.expected);
        EXPECT_EQ(bytes, c.expected == BoundedRead::Read ? content : "");
    }
}

// One variable of the environment set for a while, then as it was.
class ScopedVariable {
public:
    // The old value is copied before the variable is set, because the pointer from getenv need not
    // survive a change of the environment.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        SetEnvironment(name, value);
    }
    // An unset variable differs from an empty one: without a saved value it is removed again.
    ~ScopedVariable() { SetEnvironment(m_name, m_old ? m_old->c_str() : nullptr); }
    // A copy would restore the variable a second time when it is destroyed. The arrays below build
    // their elements in place and need no copy.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the uses here pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

// Without a folder of the user's own, the configuration folder (and on Linux the lock) lives in
// the temporary folder. One that cannot serve gives the same names, which then fail to open
// like any other unusable folder.
TEST(Files, FoldersInATemporaryFolderThatCannotServe) {
    TempDir dir;
    struct Case {
        const char* name;
        // Run when its case comes up. It puts the obstacle in place and returns a path beyond it,
        // which cannot be created.
        std::function<fs::path()> make;  // the temporary folder
        bool bound = false;              // by permission bits, also as root
    };
    const std::vector<Case> cases = {
        {"through a file",
         [&] {
             WriteWholeFile(Utf8Path(dir.Path() / "file"), "x");
             return dir.Path() / "file" / "x";
         }},
#ifndef _WIN32
        {"through a link loop",
         [&] {
             // The targets are relative to the folder the links lie in, so a leads to b and b back
             // to a, and resolving either never ends.
             fs::create_symlink("b", dir.Path() / "a");
             fs::create_symlink("a", dir.Path() / "b");
             return dir.Path() / "a" / "x";
         }},
        {"in a folder without rights",
         [&] {
             fs::create_directory(dir.Path() / "locked");
             fs::permissions(dir.Path() / "locked", fs::perms::none);
             return dir.Path() / "locked" / "x";
         },
         true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path temporary = c.make();
        const std::string name = Utf8Path(temporary);
#ifdef _WIN32
        const ScopedVariable variables[] = {
            {"APPDATA", nullptr}, {"TMP", name.c_str()}, {"TEMP", name.c_str()}};
#else
        // Every variable that could offer a folder of the user's own is cleared, which leaves
        // TMPDIR as the last resort. The array lives for one round, so each case starts from the
        // original environment.
        const ScopedVariable variables[] = {{"XDG_CONFIG_HOME", nullptr},
                                            {"XDG_RUNTIME_DIR", nullptr},
                                            {"XDG_STATE_HOME", nullptr},
                                            {"HOME", nullptr},
                                            {"TMPDIR", name.c_str()}};
        std::unique_ptr<BoundByPermissions> bound;
        // Root passes over permission bits, so this case has to be bound by them first. Held is
        // checked below because without it the locked folder would be open and the case would test
        // nothing.
        if (c.bound) bound = std::make_unique<BoundByPermissions>();
        ASSERT_TRUE(!bound || bound->Held());
        const std::string lock = InstanceLockPath();
        EXPECT_EQ(FileSystemPath(lock), temporary / "cvp");
        EXPECT_EQ(OpenExclusive(lock), 0);
#endif
        const std::string config = UserConfigFolder();
        EXPECT_EQ(FileSystemPath(config), temporary / "kefan");
        EXPECT_FALSE(FileExists(config));
    }
    std::error_code ignored;
    // Gives the rights back so that the folder can be cleared away. The error is dropped because
    // on Windows the locked folder is never made.
    fs::permissions(dir.Path() / "locked", fs::perms::owner_all, ignored);
}

// Linux, and Windows where it renames with POSIX semantics (10 1809 on), replace the file
// under our reader; elsewhere (older Windows, Wine) the replace fails. Either way the reader
// reads the old content whole, the file holds one content or the other, and nothing is left
// aside.
TEST(Files, ReplaceWhileOurReaderHoldsTheFile) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "store");
    ASSERT_TRUE(WriteWholeFile(path, "old content"));
    ReadOnlyFile reader(path);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.Size(), 11);
    const bool replaced = ReplaceFileAtomically(path, "new");
    char buffer[32] = {};
    // Read fills the buffer and returns the count before the string is built from both, so the
    // string holds exactly what was read. It is the old content even if the name already leads to
    // the new file.
    EXPECT_EQ(std::string(buffer, reader.Read(buffer, sizeof buffer)), "old content");
    EXPECT_EQ(Contents(path), replaced ? "new" : "old content");
    // One entry is the store itself; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(Files, ReplaceKeepsNoPartOfTheOldContent) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "store");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each row replaces the one before it, beginning with 1,000 bytes, so a shorter content shows
    // whether old bytes remain at the end. The binary row holds a zero byte, CR LF, 0x1A and 0xFF,
    // which a C string or a file opened in text mode could cut or change.
    const std::vector<Case> cases = {
        {"shorter", "x"},
        {"empty", ""},
        {"longer, past a write buffer", std::string(200'000, 'y')},
        {"binary", std::string("\0\r\n\x1a\xff", 5)},
    };
    ASSERT_TRUE(WriteWholeFile(path, std::string(1000, 'o')));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ReplaceFileAtomically(path, c.bytes));
        EXPECT_EQ(Contents(path), c.bytes);
    }
    EXPECT_FALSE(ReplaceFileAtomically(Utf8Path(dir.Path() / "missing-folder" / "x"), "x"));
    // Still one entry, so the failed replace has neither created the missing folder nor left a
    // file here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(Files, AppendingThroughAFileNumber) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "package");
    const int file = CreateFileForWriting(path);
    // File numbers start above zero, because zero stands for failure.
    ASSERT_GT(file, 0);
    const std::string block(70'000, 'k');
    EXPECT_TRUE(AppendToFile(file, "head"));
    EXPECT_TRUE(AppendToFile(file, block));
    // Appending nothing counts as success and adds nothing.
    EXPECT_TRUE(AppendToFile(file, ""));
    // Others may read it meanwhile.
    EXPECT_EQ(Contents(path).size(), 4 + block.size());
    CloseFile(file);
    EXPECT_EQ(Contents(path), "head" + block);
    // The number of a failed open is refused here, so a caller that missed the failure still
    // learns that nothing was written.
    EXPECT_FALSE(AppendToFile(0, "x"));
    EXPECT_TRUE(FolderWritable(Utf8Path(dir.Path())));
    EXPECT_FALSE(FolderWritable(Utf8Path(dir.Path() / "missing")));
    EXPECT_FALSE(FolderWritable(""));
}

TEST(Files, HeldOpenWhileAFileNumberIsOpen) {
    TempDir dir;
    const std::string path = Utf8Path(dir.Path() / "库文件");
    const std::string other = Utf8Path(dir.Path() / "other");
    ASSERT_TRUE(WriteWholeFile(other, "o"));
    EXPECT_FALSE(FileHeldOpen(path)) << "not there";
    const int file = CreateFileForWriting(path);
    ASSERT_GT(file, 0);
    EXPECT_TRUE(FileHeldOpen(path));
    EXPECT_FALSE(FileHeldOpen(other));
    CloseFile(file);
    EXPECT_FALSE(FileHeldOpen(path));
    // Reached through another spelling of the same path.
    const int again = CreateFileForWriting(path);
    // The added "." makes the text of the path differ while the file is the same, so the answer
    // cannot come from comparing strings alone.
    EXPECT_TRUE(FileHeldOpen(Utf8Path(dir.Path() / "." / "库文件")));
    CloseFile(again);
}

// Run-time overrides come from the environment, in UTF-8 on every system.
TEST(Settings, EnvironmentOverrides) {
    // The value is given in UTF-8, while the settings hand it out in GBK, so the expected text is
    // converted.
    SetEnvironment("KEFAN_CONFIG_SERVER_HOST", "配置.example:8080");
    EXPECT_EQ(settings::ConfigServerHost(), Utf8ToGbk("配置.example:8080"));
    SetEnvironment("KEFAN_CONFIG_SERVER_HOST", nullptr);
    EXPECT_EQ(settings::ConfigServerHost(), Utf8ToGbk(KEFAN_BUILT_IN_CONFIG_HOST));
    struct Case {
        const char* value;
        int port;
    };
    // Ports from 1 to 65535 are taken as they are. Anything else, whether zero, negative, too
    // large or not a number, falls back to 80; 65536 must not wrap round to 0.
    const std::vector<Case> cases = {
        {"8080", 8080}, {"1", 1},   {"65535", 65535}, {"65536", 80},
        {"0", 80},      {"-5", 80}, {"port", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The variable changes between calls in one process, so the setting has to be read afresh
        // and not remembered from the first call.
        SetEnvironment("KEFAN_UPDATE_SERVER_PORT", c.value);
        EXPECT_EQ(settings::UpdateServerPort(), c.port);
    }
    SetEnvironment("KEFAN_UPDATE_SERVER_PORT", nullptr);
}

}  // namespace
}  // namespace kefan
