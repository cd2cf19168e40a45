// Our reader against libtorrent on real-shaped torrents: every piece count around the store's
// block sizes, one to 20,000 files, Chinese and very long names, the keys real creators write.
// make_torrents.py writes the files and libtorrent's reading of each.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/tempfile.h"
#include "torrent/bencode.h"
#include "torrent/torrentfileinfo.h"

using namespace kefan;

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Turns pairs of hex digits into bytes, so "6162" gives "ab". Names and paths travel in hex
// because a tab or line break in them would upset the line format of the .expect file. A single
// digit left at the end is dropped.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// lengths and paths run in parallel: entry i of both belongs to the same file.
struct Expected {
    std::string infoHash;
    std::int32_t pieceCount = 0;
    std::string name;
    std::int64_t totalLength = 0;
    bool single = true;
    std::vector<std::int64_t> lengths;
    std::vector<std::string> paths;
};

// The order of the reads is the file format: info hash, piece count, name in hex, total length,
// the word "single" or another, then one line for each file. A number that does not parse makes
// std::stoi or std::stoll throw, which fails the test.
Expected ReadExpected(const std::filesystem::path& path) {
    std::ifstream in(path);
    Expected expected;
    std::string line;
    std::getline(in, expected.infoHash);
    std::getline(in, line);
    expected.pieceCount = std::stoi(line);
    std::getline(in, line);
    expected.name = FromHex(line);
    std::getline(in, line);
    expected.totalLength = std::stoll(line);
    std::getline(in, line);
    expected.single = line == "single";
    while (std::getline(in, line)) {
        // The length stands before the tab and the path in hex after it: "5", tab, "6162" gives 5
        // and "ab".
        const std::size_t tab = line.find('\t');
        expected.lengths.push_back(std::stoll(line.substr(0, tab)));
        expected.paths.push_back(FromHex(line.substr(tab + 1)));
    }
    return expected;
}

// The folder and the generator's result are static, so the script runs once for the suite and the
// tests only read what it wrote.
class Differential : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        const std::string command = std::string("/usr/bin/python3 '") + KEFAN_MAKE_TORRENTS +
                                    "' '" + s_dir->Path().string() + "'";
        // Only remembered here; each test asserts it first, so a failed script shows up as a
        // failure rather than as an empty folder.
        s_generated = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::vector<std::filesystem::path> Torrents() {
        std::vector<std::filesystem::path> torrents;
        for (const auto& entry : std::filesystem::directory_iterator(s_dir->Path())) {
            if (entry.path().extension() == ".torrent") {
                torrents.push_back(entry.path());
            }
        }
        // The order of directory_iterator is unspecified; sorting makes each run go through the
        // files in the same order.
        std::sort(torrents.begin(), torrents.end());
        return torrents;
    }

    static inline TempDir* s_dir = nullptr;
    static inline bool s_generated = false;
};

TEST_F(Differential, SameInfoHashAndFilesAsLibtorrent) {
    ASSERT_TRUE(s_generated) << "make_torrents.py failed (python3-libtorrent missing?)";
    const auto torrents = Torrents();
    // Without a minimum count, an empty folder would pass, as the loop would have nothing to
    // compare.
    ASSERT_GE(torrents.size(), 30u);
    for (const auto& path : torrents) {
        SCOPED_TRACE(path.filename().string());
        const Expected expected =
            ReadExpected(std::filesystem::path(path).replace_extension(".expect"));
        const auto info = LoadTorrentInfo(path.c_str());
        EXPECT_EQ(info->infoHash, expected.infoHash);
        EXPECT_EQ(info->pieceCount, expected.pieceCount);
        EXPECT_EQ(info->name, expected.name);
        EXPECT_EQ(info->totalLength, expected.totalLength);
        if (expected.single) {
            // A single-file torrent is described by name and totalLength alone; its list of paths
            // stays empty.
            EXPECT_TRUE(info->filePaths.empty());
        } else {
            EXPECT_EQ(info->fileLengths, expected.lengths);
            EXPECT_EQ(info->filePaths, expected.paths);
        }
    }
}

TEST_F(Differential, CanonicalFilesReencodeToTheSameBytes) {
    ASSERT_TRUE(s_generated);
    for (const auto& path : Torrents()) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = ReadAll(path);
        const AtomPtr root = DecodeElement(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           static_cast<std::int64_t>(bytes.size()), 0);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->CanonicalLength(), static_cast<std::int64_t>(bytes.size()));
        // EXPECT_TRUE on the comparison reports only that the bytes differ, where EXPECT_EQ would
        // print both torrents in full.
        EXPECT_TRUE(EncodeCanonical(*root) == bytes);
        const AtomPtr copy = CloneAtom(*root);
        EXPECT_TRUE(EncodeCanonical(*copy) == bytes);
    }
}

}  // namespace
