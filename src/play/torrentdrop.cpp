#include "play/torrentdrop.h"

#include "play/playrequest.h"
#include "system/files.h"
#include "ui/mainwindow.h"

namespace kefan {

void PlayDroppedTorrent(MainWindow& w, std::string& droppedFilePath,
                        std::unique_ptr<TorrentFileInfo>& torrentInfo, const std::string& text) {
    droppedFilePath = text;
    if (!droppedFilePath.empty()) {
        std::unique_ptr<TorrentFileInfo> read =
            LoadTorrentInfo(SystemFileName(droppedFilePath).c_str());
        if (torrentInfo) {
            ReleaseTorrentInfo(*torrentInfo);
        }
        torrentInfo = std::move(read);
        w.地址框.SetContent(MagnetLink(torrentInfo ? torrentInfo->infoHash : std::string()));
    } else {
        w.地址框.SetContent(std::string());
    }
    w.地址转接框.SetContent(w.地址框.Content());
    w.超文本浏览框2.SetAddress(PlayerPageAddress(w, w.地址框.Content()));
}

}  // namespace kefan
