// kefan-magnet FILE...: prints the magnet link of each torrent file, as the program writes it
// into the address box. --info also prints what the file describes.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "system/process.h"
#include "torrent/torrentfileinfo.h"

namespace {

// Prints a magnet link for each torrent file named on the command line, preceded by a block of
// details under --info. Arguments are first sorted into options and files, then the files are
// handled in order, so --info applies to all of them wherever it stands. A file that cannot be
// read is reported on standard error and the rest still run.
void PrintInfo(const kefan::TorrentFileInfo& info) {
    std::printf("name: %s\n", info.name.c_str());
    std::printf("info hash: %s\n", info.infoHash.c_str());
    std::printf("total length: %" PRId64 "\n", info.totalLength);
    std::printf("piece length: %" PRId32 "\n", info.pieceLength);
    std::printf("piece count: %" PRId32 "\n", info.pieceCount);
    std::printf("comment: %s\n", info.comment.c_str());
    std::printf("created by: %s\n", info.creator.c_str());
    std::printf("creation date (OLE): %.6f\n", info.creationDate);
    std::string trackers = info.trackers;
    // The replacement holds no carriage return, so searching again from the same position cannot
    // match it and the loop ends. "a\r\nb" becomes two lines, the second indented.
    for (std::size_t at = 0; (at = trackers.find("\r\n", at)) != std::string::npos;) {
        trackers.replace(at, 2, "\n         ");
    }
    std::printf("trackers: %s\n", trackers.c_str());
    std::printf("files: %zu\n", info.filePaths.size());
    for (std::size_t i = 0; i < info.filePaths.size(); ++i) {
        // Lengths and paths are parallel: entry i of both describes one file.
        std::printf("  %" PRId64 "  %s\n", info.fileLengths[i], info.filePaths[i].c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool showInfo = false;
    std::vector<std::string> files;
    bool optionsDone = false;
    for (const std::string& argument : kefan::CommandLineArguments(argc, argv)) {
        // Only the first "--" is dropped; after it everything is a file name, so "-- --info" reads
        // a file called --info.
        if (!optionsDone && argument == "--") {
            optionsDone = true;
        } else if (!optionsDone && argument == "--info") {
            showInfo = true;
        } else if (!optionsDone && (argument == "--help" || argument == "-h")) {
            std::printf("usage: kefan-magnet [--info] FILE...\n");
            return 0;
        } else {
            files.push_back(argument);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: kefan-magnet [--info] FILE...\n");
        return 2;
    }

    int status = 0;
    for (const std::string& file : files) {
        const auto info = kefan::LoadTorrentInfo(file.c_str());
        // An empty info hash is how a failed load is recognised.
        if (info->infoHash.empty()) {
            std::fprintf(stderr, "kefan-magnet: %s: not a readable torrent file\n", file.c_str());
            // Stays 1 even when later files succeed.
            status = 1;
            continue;
        }
        if (showInfo) {
            std::printf("file: %s\n", file.c_str());
            PrintInfo(*info);
        }
        std::printf("%s\n", kefan::MagnetLink(info->infoHash).c_str());
        // The blank line separates the detail blocks; without --info the output is just one link
        // per line.
        if (showInfo) {
            std::printf("\n");
        }
    }
    return status;
}
