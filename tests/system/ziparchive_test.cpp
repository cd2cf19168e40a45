// Unpacking: limits on what an archive may unpack to, entries and offsets past 2 GiB and 4 GiB
// (zip64), and archives that lie about their sizes. The large archives are sparse files, with
// runs of zeros left as holes, so they cost little disk and time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/rights.h"
#include "../support/tempfile.h"
#include "../support/zipbuilder.h"
#include "system/files.h"
#include "system/ziparchive.h"

using namespace kefan;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1ULL << 30;

std::string Le(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    return out;
}

// The checksum of n zero bytes, from blocks that double in size.
uLong ZerosCrc(std::uint64_t n) {
    static const std::string mebibyte(kMiB, '\0');
    const auto* zeros = reinterpret_cast<const Bytef*>(mebibyte.data());
    uLong result = crc32(0, nullptr, 0);
    uLong block = crc32(0, zeros, kMiB);
    std::uint64_t blockSize = kMiB;
    for (std::uint64_t blocks = n / kMiB; blocks > 0; blocks >>= 1) {
        if (blocks & 1) result = crc32_combine(result, block, static_cast<z_off_t>(blockSize));
        block = crc32_combine(block, block, static_cast<z_off_t>(blockSize));
        blockSize <<= 1;
    }
    const auto rest = static_cast<uInt>(n % kMiB);
    return crc32_combine(result, crc32(0, zeros, rest), rest);
}

// An entry of zeros with a few marked bytes, stored, or deflated from repeated blocks.
struct SparseEntry {
    std::string name;
    std::uint64_t size = 0;
    std::map<std::uint64_t, char> marks;  // stored entries only
    bool deflated = false;
};

uLong ContentCrc(const SparseEntry& entry) {
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t at = 0;
    for (const auto& [position, byte] : entry.marks) {
        crc = crc32_combine(crc, ZerosCrc(position - at), static_cast<z_off_t>(position - at));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(&byte), 1);
        at = position + 1;
    }
    return crc32_combine(crc, ZerosCrc(entry.size - at), static_cast<z_off_t>(entry.size - at));
}

// Raw deflate data for size zero bytes (a whole number of MiB): the first MiB, then the second
// MiB's blocks repeated, then the end. Each block is complete and finds zeros behind it.
std::string DeflatedZeros(std::uint64_t size) {
    const std::string mebibyte(kMiB, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(2 * kMiB, '\0');
    const auto run = [&](bool input, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mebibyte.data()));
        stream.avail_in = input ? static_cast<uInt>(kMiB) : 0;
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        return out.substr(0, out.size() - stream.avail_out);
    };
    std::string data = run(true, Z_SYNC_FLUSH);
    const std::string repeated = run(true, Z_SYNC_FLUSH);
    for (std::uint64_t i = 2; i <= size / kMiB; ++i) data += repeated;
    data += run(false, Z_FINISH);
    deflateEnd(&stream);
    return data;
}

// Writes a zip64 archive of sparse entries, every size and offset in the zip64 extra field.
bool WriteSparseZip(const std::string& path, const std::vector<SparseEntry>& entries) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    std::uint64_t at = 0;
    const auto put = [&](const std::string& bytes) {
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                       static_cast<ssize_t>(bytes.size());
        at += bytes.size();
    };
    std::string central;
    for (const SparseEntry& entry : entries) {
        const std::string deflated = entry.deflated ? DeflatedZeros(entry.size) : "";
        const std::uint64_t compressed = entry.deflated ? deflated.size() : entry.size;
        const uLong crc = ContentCrc(entry);
        const std::uint64_t offset = at;
        const std::string method = Le(entry.deflated ? 8 : 0, 2);
        const std::string common = Le(45, 2) + Le(0x800, 2) + method + Le(0, 4) + Le(crc, 4) +
                                   Le(0xffffffff, 4) + Le(0xffffffff, 4) + Le(entry.name.size(), 2);
        put(Le(0x04034b50, 4) + common + Le(20, 2) + entry.name + Le(1, 2) + Le(16, 2) +
            Le(entry.size, 8) + Le(compressed, 8));
        if (entry.deflated) {
            put(deflated);
        } else {
            for (const auto& [position, byte] : entry.marks) {
                ok = ok && ::pwrite(fd, &byte, 1, static_cast<off_t>(at + position)) == 1;
            }
            at += entry.size;
        }
        central += Le(0x02014b50, 4) + Le((3 << 8) | 45, 2) + common + Le(28, 2) + Le(0, 2) +
                   Le(0, 2) + Le(0, 2) + Le(0100644ULL << 16, 4) + Le(0xffffffff, 4) + entry.name +
                   Le(1, 2) + Le(24, 2) + Le(entry.size, 8) + Le(compressed, 8) + Le(offset, 8);
    }
    const std::uint64_t centralAt = at;
    put(central);
    const std::uint64_t recordAt = at;
    put(Le(0x06064b50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) +
        Le(entries.size(), 8) + Le(entries.size(), 8) + Le(central.size(), 8) + Le(centralAt, 8));
    put(Le(0x07064b50, 4) + Le(0, 4) + Le(recordAt, 8) + Le(1, 4));
    put(Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(0xffff, 2) + Le(0xffff, 2) +
        Le(0xffffffff, 4) + Le(0xffffffff, 4) + Le(0, 2));
    return ::close(fd) == 0 && ok;
}

char ByteAt(const fs::path& path, std::uint64_t position) {
    char byte = 0x55;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0 && ::pread(fd, &byte, 1, static_cast<off_t>(position)) != 1) byte = 0x55;
    if (fd >= 0) ::close(fd);
    return byte;
}

std::uint64_t BytesOnDisk(const fs::path& dir) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0)
            total += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    return total;
}

// Entries past 2 GiB and 4 GiB, deflated and stored, and an entry whose header lies past
// 4 GiB: every byte arrives, in files that take almost no disk.
TEST(Unzip, Zip64EntriesPastTwoAndFourGiB) {
    TempDir dir;
    const std::string archive = (dir.Path() / "kefan.zip").string();
    const std::uint64_t overFour = 4 * kGiB + kMiB + 1;
    const std::vector<SparseEntry> entries = {
        {"kefan", 3, {{0, '#'}, {1, '!'}, {2, '\n'}}},
        {"zeros-2g.bin", 2 * kGiB + kMiB, {}, true},
        {"marked-4g.bin",
         overFour,
         {{0, 'a'},
          {2 * kGiB - 1, 'b'},
          {2 * kGiB, 'c'},
          {4 * kGiB - 1, 'd'},
          {4 * kGiB, 'e'},
          {overFour - 1, 'f'}}},
        {"after.txt", 2, {{0, 'o'}, {1, 'k'}}},
    };
    ASSERT_TRUE(WriteSparseZip(archive, entries));
    ASSERT_GT(fs::file_size(archive), 4 * kGiB) << "the last header lies past 4 GiB";

    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    ASSERT_EQ(ExtractZip(archive, out.string(), kNoLimit), ZipResult::Done);
    for (const SparseEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(fs::file_size(out / entry.name), entry.size);
        for (const auto& [position, byte] : entry.marks) {
            EXPECT_EQ(ByteAt(out / entry.name, position), byte) << position;
            if (position > 0 && !entry.marks.count(position - 1)) {
                EXPECT_EQ(ByteAt(out / entry.name, position - 1), 0) << position - 1;
            }
        }
    }
    EXPECT_EQ(ByteAt(out / "zeros-2g.bin", 2 * kGiB + kMiB - 1), 0);
    EXPECT_LT(BytesOnDisk(out), 64 * kMiB) << "runs of zeros stay holes";

    // The unpacked total is held to its limit, on both sides of it.
    std::uint64_t total = 0;
    for (const SparseEntry& entry : entries) total += entry.size;
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(ExtractZip(archive, out.string(), static_cast<std::int64_t>(total - 1)),
              ZipResult::TooLarge);
    EXPECT_TRUE(fs::is_empty(out)) << "refused before a byte is written";
}

std::string PatchCentral(std::string zip, const std::string& name, int field, std::uint32_t value) {
    const std::string signature = Le(0x02014b50, 4);
    for (std::size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 1)) {
        if (zip.compare(at + 46, name.size(), name) == 0) {
            zip.replace(at + field, 4, Le(value, 4));
            break;
        }
    }
    return zip;
}

// A stored entry's local header, name and data.
std::string LocalRecord(const std::string& name, const std::string& data) {
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return Le(0x04034b50, 4) + Le(20, 2) + Le(0x800, 2) + Le(0, 2) + Le(0, 4) + Le(crc, 4) +
           Le(data.size(), 4) + Le(data.size(), 4) + Le(name.size(), 2) + Le(0, 2) + name + data;
}

// A central directory record: a stored entry whose local header is at offset.
struct Record {
    std::string name;
    std::string data;
    std::uint64_t offset;
    unsigned mode = S_IFREG | 0644;
};

// An archive written by hand: the local records as given, then the central directory, whose
// records may point anywhere into them.
std::string HandZip(const std::string& locals, const std::vector<Record>& records) {
    std::string central;
    for (const Record& r : records) {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(r.data.data()),
                                static_cast<uInt>(r.data.size()));
        central += Le(0x02014b50, 4) + Le((3 << 8) | 20, 2) + Le(20, 2) + Le(0x800, 2) + Le(0, 2) +
                   Le(0, 4) + Le(crc, 4) + Le(r.data.size(), 4) + Le(r.data.size(), 4) +
                   Le(r.name.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
                   Le(static_cast<std::uint64_t>(r.mode) << 16, 4) + Le(r.offset, 4) + r.name;
    }
    return locals + central + Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(records.size(), 2) +
           Le(records.size(), 2) + Le(central.size(), 4) + Le(locals.size(), 4) + Le(0, 2);
}

// Stored entries back to back, every byte in one entry only, as an archiver lays them down.
std::string BackToBack(const std::vector<ZipEntry>& entries) {
    std::string locals;
    std::vector<Record> records;
    for (const ZipEntry& entry : entries) {
        records.push_back({entry.name, entry.data, locals.size(), entry.mode});
        locals += LocalRecord(entry.name, entry.data);
    }
    return HandZip(locals, records);
}

// A name of the given number of steps: folders, then a file unless it is a folder itself.
std::string Nested(int steps, bool folder = false) {
    std::string name;
    for (int i = 1; i < steps; ++i) name += "d/";
    return name + (folder ? "d/" : "deep.txt");
}

TEST(Unzip, SizesAndLimits) {
    const std::string text(600'000, 't');
    const std::vector<ZipEntry> entries = {{"kefan", "#!/bin/sh\n"},
                                           {"lib/", "", S_IFDIR | 0755},
                                           {"lib/a.txt", text},
                                           {"b.txt", text + "b"},
                                           {"empty.txt", ""}};
    const std::int64_t total = 10 + 600'000 + 600'001;
    constexpr int kCrcField = 16;
    constexpr int kSizeField = 24;
    struct Case {
        const char* name;
        std::int64_t limit;
        ZipResult result;
        std::function<std::string(std::string)> patch = nullptr;
        // Where it unpacks to, made from the folder prepared for it; that folder when null.
        std::function<fs::path(const fs::path&)> into = nullptr;
        bool bound = false;    // by permission bits, also as root
        bool untouch = false;  // refused before anything is written
    };
    const auto with = [&entries](const ZipEntry& extra) {
        std::vector<ZipEntry> more = entries;
        more.push_back(extra);
        return more;
    };
    // Ten names for one stream of 600 kB: the archive unpacks ten times its stream.
    const auto oneStreamTenNames = [&text](const std::string&) {
        std::vector<Record> records;
        for (int i = 0; i < 10; ++i) records.push_back({"copy" + std::to_string(i), text, 0});
        return HandZip(LocalRecord("one.bin", text), records);
    };
    // An entry whose data holds a whole other entry, header and all.
    const auto entryInsideAnother = [](const std::string&) {
        const std::string inner = LocalRecord("inner.txt", "inner");
        return HandZip(LocalRecord("outer.bin", inner),
                       {{"outer.bin", inner, 0}, {"inner.txt", "inner", 30 + 9}});
    };
    // The second entry starts inside the first one's data and ends past it.
    const auto straddling = [](const std::string&) {
        const std::string second = LocalRecord("second.txt", "shared and its own");
        const std::string own = " and its own";
        const std::string first = "first, then " + second.substr(0, second.size() - own.size());
        return HandZip(
            LocalRecord("first.txt", first) + own,
            {{"first.txt", first, 0}, {"second.txt", "shared and its own", 30 + 9 + 12}});
    };
    const auto linkLoop = [](const fs::path& out) {
        fs::create_symlink("b", out / "a");
        fs::create_symlink("a", out / "b");
        return out / "a" / "x";
    };
    const auto locked = [](const fs::path& out) {
        fs::create_directory(out / "locked");
        fs::permissions(out / "locked", fs::perms::none);
        return out / "locked" / "x";
    };
    const auto underFile = [](const fs::path& out) {
        WriteWholeFile((out / "file").string(), "x");
        return out / "file" / "x";
    };
    const std::vector<Case> cases = {
        {"no limit", kNoLimit, ZipResult::Done},
        {"total at the limit", total, ZipResult::Done},
        {"total one over the limit", total - 1, ZipResult::TooLarge},
        {"no room at all", 0, ZipResult::TooLarge},
        {"declares less than it holds", kNoLimit, ZipResult::Refused,
         [](std::string zip) { return PatchCentral(zip, "b.txt", kSizeField, 1000); }},
        {"declares more than it holds", kNoLimit, ZipResult::Refused,
         [](std::string zip) { return PatchCentral(zip, "b.txt", kSizeField, 700'000); }},
        {"wrong checksum", kNoLimit, ZipResult::Refused,
         [](std::string zip) { return PatchCentral(zip, "b.txt", kCrcField, 0x12345678); }},
        {"cut short", kNoLimit, ZipResult::Refused,
         [](std::string zip) {
             return zip.substr(0, zip.size() / 2) + zip.substr(zip.size() - 22);
         }},
        {"into a link loop", kNoLimit, ZipResult::Refused, nullptr, linkLoop},
        {"into a folder without rights", kNoLimit, ZipResult::Refused, nullptr, locked, true},
        {"into a path through a file", kNoLimit, ZipResult::Refused, nullptr, underFile},
        // Entries that meet without a shared byte, and those that share bytes.
        {"stored, back to back", kNoLimit, ZipResult::Done,
         [&](const std::string&) { return BackToBack(entries); }},
        {"one stream under ten names", kNoLimit, ZipResult::Refused, oneStreamTenNames, nullptr,
         false, true},
        {"an entry inside another's data", kNoLimit, ZipResult::Refused, entryInsideAnother,
         nullptr, false, true},
        {"entries that straddle", kNoLimit, ZipResult::Refused, straddling, nullptr, false, true},
        // Names no deeper than a release could need, before a folder is made.
        {"a name 64 steps deep", kNoLimit, ZipResult::Done,
         [&](const std::string&) {
             return BackToBack(with({Nested(64), "deep"}));
         }},
        {"a name 65 steps deep", kNoLimit, ZipResult::Refused,
         [&](const std::string&) {
             return BackToBack(with({Nested(65), "deep"}));
         },
         nullptr, false, true},
        {"a folder 65 steps deep", kNoLimit, ZipResult::Refused,
         [&](const std::string&) {
             return BackToBack(with({Nested(65, true), "", S_IFDIR | 0755}));
         },
         nullptr, false, true},
        {"a name 2,000 steps deep", kNoLimit, ZipResult::Refused,
         [&](const std::string&) {
             return BackToBack(with({Nested(2000), "deep"}));
         },
         nullptr, false, true},
        {"empty and \".\" steps are no folders", kNoLimit, ZipResult::Done,
         [&](const std::string&) {
             std::string name = Nested(64);
             name.insert(0, ".//./");
             return BackToBack(with({name, "deep"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string archive = (dir.Path() / "kefan.zip").string();
        ASSERT_TRUE(WriteZip(archive, entries));
        if (c.patch) {
            std::string zip;
            ASSERT_TRUE(ReadWholeFile(archive, zip));
            ASSERT_TRUE(WriteWholeFile(archive, c.patch(zip)));
        }
        const fs::path out = dir.Path() / "out";
        fs::create_directories(out);
        const fs::path into = c.into ? c.into(out) : out;
        {
            std::unique_ptr<BoundByPermissions> bound;
            if (c.bound) bound = std::make_unique<BoundByPermissions>();
            ASSERT_TRUE(!bound || bound->Held());
            EXPECT_EQ(ExtractZip(archive, into.string(), c.limit), c.result);
        }
        if (c.bound) fs::permissions(into.parent_path(), fs::perms::owner_all);
        std::string bytes;
        if (c.result == ZipResult::Done) {
            EXPECT_TRUE(ReadWholeFile((out / "b.txt").string(), bytes) && bytes == text + "b");
            std::error_code missing;  // a failing row must not end the table
            EXPECT_EQ(fs::file_size(out / "empty.txt", missing), 0u);
            EXPECT_TRUE(fs::is_directory(out / "lib"));
        } else if (c.result == ZipResult::TooLarge || c.untouch) {
            EXPECT_TRUE(fs::is_empty(out));
        }
        if (fs::exists(out / "b.txt")) {
            EXPECT_LE(fs::file_size(out / "b.txt"), 600'001u) << "never more than it declares";
        }
    }
}

}  // namespace
