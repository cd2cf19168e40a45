#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/activation.h"
#include "update/downloader.h"

namespace kefan {

class HandoverServer;
struct TorrentFileInfo;

// The few program-wide values kept outside the windows.
struct ProgramState {
    // Out of line: the types held by pointer are only declared here.
    ProgramState();
    ~ProgramState();
    ProgramState& operator=(ProgramState&&) noexcept;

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
    // What the desktop gave this process to come to the front with; it goes with an argument
    // handed over.
    ActivationToken activationToken;
    // The instance lock file, held open for the life of the process.
    int lockFile = 0;
    // Where copies started later hand their argument over, while this copy is the running one.
    std::unique_ptr<HandoverServer> handover;
    // The remote configuration is in and the main window goes on: arguments play at once.
    bool configured = false;
    // The start argument came from a later copy: the window comes to the front when it plays,
    // with the token that copy was given.
    bool startArgumentHandedOver = false;
    ActivationToken handedOverToken;
};

// The clean-up routine: releases every value the program owns. Safe to call on a state that
// was never filled.
void ReleaseProgramState(ProgramState& state);

}  // namespace kefan
