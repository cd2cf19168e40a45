#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "torrent/torrentfileinfo.h"
#include "update/downloader.h"

namespace kefan {

// The few program-wide values kept outside the windows.
struct ProgramState {
    std::unique_ptr<TorrentFileInfo> torrentInfo;
    std::string droppedFilePath;
    std::string likeResponseText;
    UpdateDownloader downloader;
    // Browser mouse hook.
    std::uint32_t hookThreadId = 0;
    std::uint32_t hookHandle = 0;
    // What the program was started with (a video link or a torrent file's path), as the
    // system passed it; empty without one.
    std::string startArgument;
    // The instance lock file, held open for the life of the process.
    int lockFile = 0;
};

// The clean-up routine: releases every value the program owns. Safe to call on a state that
// was never filled.
void ReleaseProgramState(ProgramState& state);

}  // namespace kefan
