#pragma once

#include <memory>
#include <string>

#include "torrent/torrentfileinfo.h"

namespace kefan {

class MainWindow;

// Files dropped on the inactive window: the dropped text is kept in droppedFilePath; a non-empty
// one is read as a torrent file, whose record replaces torrentInfo. The address box and the relay
// box take its magnet link ("" for an empty text) and the player pane loads it behind the
// landing picture. Nothing else changes.
void PlayDroppedTorrent(MainWindow& window, std::string& droppedFilePath,
                        std::unique_ptr<TorrentFileInfo>& torrentInfo, const std::string& text);

}  // namespace kefan
