#include "torrent/torrentfileinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "../support/bencoder.h"
#include "../support/environment.h"
#include "../support/tempfile.h"
#include "torrent/sha1.h"
#include "torrent/torrent.h"

using namespace kefan;
using namespace bencoder;

namespace {

std::string Sha1Hex(const std::string& bytes) {
    CSHA1 sha1;
    sha1.Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    sha1.Final();
    return sha1.ReportHash(0);
}

std::string HashOfFile(const std::string& contents) {
    TempFile file(contents);
    return LoadTorrentInfo(file.Path().c_str())->infoHash;
}

const std::string kPieces(20, '\x5a');

std::string SingleFileInfo() {
    return D({{"length", I(1048576)},
              {"name", S("movie.mkv")},
              {"piece length", I(262144)},
              {"pieces", S(kPieces + kPieces + kPieces + kPieces)}});
}

std::string MultiFileInfo() {
    return D({{"files", L({D({{"length", I(100)}, {"path", L({S("a"), S("one.mp4")})}}),
                           D({{"length", I(250)}, {"path", L({S("two.srt")})}})})},
              {"name", S("集合")},
              {"piece length", I(16384)},
              {"pieces", S(kPieces)}});
}

}  // namespace

TEST(InfoHash, CanonicalTorrentsHashTheirInfoBytes) {
    // For canonical input the hash equals the SHA-1 of the file's own info bytes, which is the
    // standard info hash.
    for (const std::string& info : {SingleFileInfo(), MultiFileInfo()}) {
        const std::string file =
            D({{"announce", S("http://tracker.test/announce")}, {"info", info}});
        const std::string hash = HashOfFile(file);
        EXPECT_EQ(hash, Sha1Hex(info));
        EXPECT_EQ(hash.size(), 40u);
        EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(InfoHash, KnownValue) {
    // Worked out independently (SHA-1 of the info bytes with a separate tool).
    const std::string file = D({{"info", D({{"length", I(5)},
                                            {"name", S("a.txt")},
                                            {"piece length", I(16384)},
                                            {"pieces", S(std::string(20, '\0'))}})}});
    EXPECT_EQ(HashOfFile(file), "01602bcf4631827ee0244b891f1324f2d243ba72");
}

TEST(InfoHash, EdgeCases) {
    const std::string emptyInfoHash = Sha1Hex("de");
    struct Case {
        const char* name;
        std::string file;
        std::string hash;  // "" for an empty record
    };
    const Case cases[] = {
        {"keys out of order are hashed sorted",
         D({{"info", D({{"name", S("x")}, {"length", I(5)}})}}),
         Sha1Hex(D({{"length", I(5)}, {"name", S("x")}}))},
        {"duplicate keys: the last wins",
         D({{"info", D({{"a", I(1)}})}, {"info", D({{"b", I(2)}})}}), Sha1Hex(D({{"b", I(2)}}))},
        // The duplicate makes the info dictionary's canonical form shorter than its bytes, so
        // the root steps into the middle of it and fails.
        {"duplicate keys inside info put the root out of step",
         D({{"info", D({{"name", S("a")}, {"name", S("b")}})}}), ""},
        {"root is a list", L({D({{"info", D({})}})}), ""},
        {"root is an integer", I(5), ""},
        {"root is a string", S("info"), ""},
        {"empty file", "", ""},
        {"no info", D({{"announce", S("x")}}), emptyInfoHash},
        {"info is a string", D({{"info", S("x")}}), emptyInfoHash},
        {"info is a list", D({{"info", L({I(1)})}}), emptyInfoHash},
        {"bytes after the root are ignored", D({{"info", D({{"a", I(1)}})}}) + "garbage",
         Sha1Hex("d1:ai1ee")},
        {"cut-off info keeps what was read", "d4:infod1:ali1ei2e", Sha1Hex("d1:ali1ei2eee")},
        {"key at the end without value is dropped", "d4:infod1:ai1ee1:b", Sha1Hex("d1:ai1ee")},
        {"zero-length string", "d4:infod1:a0:ee", Sha1Hex("d1:a0:e")},
        // i042e is read as 42 but the info dictionary steps 4 bytes, onto its 'e': it closes
        // early and the root reads "1:b" from the wrong place.
        {"leading zero integer", "d4:infod1:ai042e1:bi1eee", Sha1Hex("d1:ai42ee")},
        // 03:abc steps 5 bytes and lands on 'c', which fails the whole file.
        {"leading zero length", "d4:infod1:a03:abc1:bi1eee", ""},
        {"NUL in a key becomes a space", std::string("d4:infod3:a\0bi1eee", 18),
         Sha1Hex("d3:a bi1ee")},
        {"non-digit in a length", "d4:infod1:a1x:aee", ""},
        {"non-string key", "d4:infodi1ei2eee", ""},
        {"string past the end of the data", "d4:infod1:a99:abcee", ""},
        {"length too large for the integer type", "d4:infod1:a99999999999999999999:xee", ""},
        {"integer without digits", "d4:infod1:ai e1:bi1eee", Sha1Hex("d1:ai0e1:bi1ee")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashOfFile(c.file), c.hash) << c.name;
    }
    EXPECT_NE(Sha1Hex(D({{"name", S("x")}, {"length", I(5)}})), cases[0].hash)
        << "the raw unsorted bytes hash differently";
}

TEST(InfoHash, MillionNestedListsInsideInfo) {
    const std::string info =
        D({{"deep", std::string(1'000'000, 'l') + std::string(1'000'000, 'e')}, {"name", S("n")}});
    EXPECT_EQ(HashOfFile(D({{"info", info}})), Sha1Hex(info));
}

TEST(LoadTorrentInfo, UnreadablePathsGiveEmptyRecords) {
    const auto absent = LoadTorrentInfo(nullptr);
    EXPECT_EQ(absent->infoHash, "");
    EXPECT_EQ(absent->creationDate, kEmptyOleDate);
    EXPECT_EQ(LoadTorrentInfo("")->infoHash, "");
    EXPECT_EQ(LoadTorrentInfo("/nonexistent/kefan/x.torrent")->infoHash, "");
    EXPECT_EQ(LoadTorrentInfo(std::filesystem::temp_directory_path().string().c_str())->infoHash,
              "");
}

TEST(LoadTorrentInfo, FilesAboveTheSizeLimitAreRefusedUnread) {
    // A torrent followed by a sparse tail: the decoder ignores the bytes after the root, so the
    // file reads at the limit and is refused one byte past it. Sizes past 31 and 32 bits catch a
    // size taken in 32 bits: 4 GiB + 1 MiB would pass as 1 MiB, and reading it would end the
    // program.
    const std::string torrent = D({{"info", SingleFileInfo()}});
    const std::string hash = Sha1Hex(SingleFileInfo());
    const struct {
        const char* name;
        std::int64_t size;
        const char* expected;
    } rows[] = {
        {"at the limit", kMaxMetainfoFileSize, hash.c_str()},
        {"one byte past the limit", kMaxMetainfoFileSize + 1, ""},
        {"a 2 GiB film, past 31 bits", (std::int64_t{2} << 30) + 1, ""},
        {"a film past 32 bits", (std::int64_t{4} << 30) + (std::int64_t{1} << 20), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFile file(torrent);
        std::error_code error;
        std::filesystem::resize_file(file.Path(), static_cast<std::uintmax_t>(row.size), error);
        if (error) {
            // Sparse files cost no disk on Linux, but Wine extends no file past the free space.
            const std::filesystem::path folder = std::filesystem::path(file.Path()).parent_path();
            const std::filesystem::space_info disk = std::filesystem::space(folder, error);
            if (!error && disk.available < static_cast<std::uintmax_t>(row.size)) {
                GTEST_SKIP() << "the disk of " << folder.string() << " has "
                             << (disk.available >> 20) << " MiB free, too little for a file of "
                             << (row.size >> 20) << " MiB (" << row.name << ")";
            }
            FAIL() << "cannot make a file of " << row.size << " bytes";
        }
        EXPECT_EQ(LoadTorrentInfo(file.Path().c_str())->infoHash, row.expected);
        CTorrent reader;
        EXPECT_EQ(reader.ReadMetainfoFile(file.Path()), *row.expected != '\0');
    }
}

TEST(LoadTorrentInfo, FillsTheDescriptiveFields) {
    SetTimeZone("UTC", "UTC0");
    const std::string file =
        D({{"announce", S("http://a.test/announce")},
           {"announce-list",
            L({L({S("http://a.test/announce"), S("udp://b.test:80")}), L({S("http://c.test/")})})},
           {"comment", S(std::string("hi\0there", 8))},
           {"created by", S("maker 1.0")},
           {"creation date", I(86400 * 3 / 2)},
           {"info", MultiFileInfo()}});
    TempFile temp(file);
    const auto info = LoadTorrentInfo(temp.Path().c_str());
    EXPECT_EQ(info->trackers, "http://a.test/announce\r\nudp://b.test:80\r\nhttp://c.test/");
    EXPECT_EQ(info->comment, "hi there");
    EXPECT_EQ(info->creator, "maker 1.0");
    EXPECT_EQ(info->name, "集合");
    EXPECT_EQ(info->totalLength, 350);
    EXPECT_EQ(info->pieceLength, 16384);
    EXPECT_EQ(info->pieceCount, 1);
    EXPECT_EQ(info->fileLengths, (std::vector<std::int64_t>{100, 250}));
    EXPECT_EQ(info->filePaths, (std::vector<std::string>{"a/one.mp4", "two.srt"}));
    EXPECT_DOUBLE_EQ(info->creationDate, 25570.5);
    EXPECT_EQ(info->infoHash, Sha1Hex(MultiFileInfo()));

    ReleaseTorrentInfo(*info);
    EXPECT_EQ(info->infoHash, "");
    EXPECT_TRUE(info->filePaths.empty());
    InitTorrentInfo(*info);
    EXPECT_EQ(info->creationDate, kEmptyOleDate);
    EXPECT_EQ(info->totalLength, 0);
}

TEST(LoadTorrentInfo, UnexpectedEntryTypesDoNotStopTheRecord) {
    const std::string info = D({{"files", S("not a list")},
                                {"length", S("12")},
                                {"name", L({})},
                                {"piece length", S("x")},
                                {"pieces", I(3)}});
    const std::string file = D({{"announce", I(1)},
                                {"announce-list", L({I(2), L({I(3), S("http://ok.test/")})})},
                                {"comment", D({})},
                                {"creation date", S("today")},
                                {"info", info}});
    const auto record = LoadTorrentInfoFromBytes(reinterpret_cast<const std::uint8_t*>(file.data()),
                                                 static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(record->infoHash, Sha1Hex(info));
    EXPECT_EQ(record->totalLength, 0);
    EXPECT_EQ(record->trackers, "http://ok.test/");
    EXPECT_EQ(record->name, "");
    EXPECT_EQ(record->creationDate, kEmptyOleDate);
}

TEST(OleDate, FromUnixTime) {
    SetTimeZone("UTC", "UTC0");
    EXPECT_DOUBLE_EQ(OleDateFromUnixTime(0), 25569.0);
    EXPECT_DOUBLE_EQ(OleDateFromUnixTime(1'700'000'000), 45244.92592592593);
    // 1899-12-29 06:00: the day counts down, the time of day still counts forward.
    EXPECT_DOUBLE_EQ(OleDateFromUnixTime(-2209161600 - 86400 + 6 * 3600), -1.25);
    SetTimeZone("Asia/Shanghai", "CST-8");
    EXPECT_DOUBLE_EQ(OleDateFromUnixTime(0), 25569.0 + 8.0 / 24.0) << "local time";
    SetTimeZone(nullptr, nullptr);
}

TEST(MagnetLink, Form) {
    EXPECT_EQ(MagnetLink("01602bcf4631827ee0244b891f1324f2d243ba72"),
              "magnet:?xt=urn:btih:01602bcf4631827ee0244b891f1324f2d243ba72");
}
