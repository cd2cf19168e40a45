#pragma once

#include <string>

namespace kefan {

class UpdaterWindow;
struct UpdateDownloader;

// The update window's creation event: requests the package from the update server.
void UpdaterCreated(UpdaterWindow& window, UpdateDownloader& downloader);

// Data-arrival event of 客户1: the package, then its signature, then the installation.
void UpdateDataArrived(UpdaterWindow& window, UpdateDownloader& downloader);

// 客户1 was closed by the server: the end of a body that runs until then, else a download cut
// short.
void UpdateConnectionClosed(UpdaterWindow& window, UpdateDownloader& downloader);

// 客户1 fell silent, or the download fell behind its minimum rate: nothing is installed and
// the partial files go, and the window says text.
void UpdateConnectionLost(UpdaterWindow& window, UpdateDownloader& downloader,
                          const std::string& text);

// Replaces the progress bar by the reason (GBK), says so in the title line and offers the close
// button.
void ShowUpdateFailure(UpdaterWindow& window, const std::string& text);

// "http://" + the update server + "/kefan.zip".
std::string UpdatePackageUrl();

// The reasons shown in the window (GBK).
std::string DownloadFailedText();
std::string DownloadTooSlowText();
std::string BadAnswerText();
std::string TooLargeText();
std::string DiskWriteFailedText();
std::string SignatureRefusedText();
std::string InstallFailedText();
std::string FolderLockedText();

}  // namespace kefan
