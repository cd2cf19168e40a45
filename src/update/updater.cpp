#include "update/updater.h"

#include "system/files.h"
#include "system/gbk.h"
#include "system/settings.h"
#include "update/downloader.h"
#include "update/installer.h"
#include "update/updaterwindow.h"

namespace kefan {

std::string UpdatePackageUrl() { return "http://" + settings::UpdateServerHost() + "/kefan.zip"; }

std::string DownloadFailedText() { return Utf8ToGbk("更新下载中断,请检查网络后重新打开程序再试."); }
std::string DownloadTooSlowText() {
    return Utf8ToGbk("更新下载过慢,超出限定时间,请检查网络后重新打开程序再试.");
}
std::string BadAnswerText() {
    return Utf8ToGbk("服务器应答格式有误,已放弃本次更新,当前版本未作改动.");
}
std::string TooLargeText() {
    return Utf8ToGbk("更新包超过允许的大小,已放弃本次更新,当前版本未作改动.");
}
std::string DiskWriteFailedText() {
    return Utf8ToGbk("磁盘空间不足或无法写入,已放弃本次更新,当前版本未作改动.");
}
std::string SignatureRefusedText() {
    return Utf8ToGbk("更新包签名校验失败,已放弃本次更新,当前版本未作改动.");
}
std::string InstallFailedText() {
    return Utf8ToGbk("更新包无法安装,已放弃本次更新,当前版本未作改动.");
}
std::string FolderLockedText() {
    return Utf8ToGbk("程序所在的文件夹不能写入,无法自动更新,当前版本未作改动.");
}

void ShowUpdateFailure(UpdaterWindow& window, const std::string& text) {
    window.透明标签1.SetCaption(Utf8ToGbk("更新失败"));
    window.进度条1.SetVisible(false);
    window.提示标签.SetCaption(text);
    window.提示标签.SetVisible(true);
    window.关闭.SetVisible(true);
}

namespace {

std::string FailureText(BlockResult result) {
    switch (result) {
        case BlockResult::BadHeader:
        case BlockResult::BadStatus:
        case BlockResult::BadFraming: return BadAnswerText();
        case BlockResult::TooLarge: return TooLargeText();
        case BlockResult::WriteFailed: return DiskWriteFailedText();
        default: return DownloadFailedText();
    }
}

// Where a fetch has got to: on to the signature, on to the installation, or given up.
void Proceed(UpdaterWindow& window, UpdateDownloader& downloader, BlockResult result) {
    if (result == BlockResult::Pending) return;
    if (result != BlockResult::Complete) {
        UpdateConnectionLost(window, downloader, FailureText(result));
        return;
    }
    if (downloader.fetchingSignature) {
        downloader.uncheckedPackage.clear();  // the install takes it from here, on every road
        InstallUpdate(window, downloader.staging);
        return;
    }
    downloader.fetchingSignature = true;
    downloader.uncheckedPackage = PackagePath(window.target);
    // The signature has its own small limit, kept while it arrives.
    if (!StartDownload(window, downloader, UpdatePackageUrl() + ".minisig",
                       settings::UpdateServerPort(), SignaturePath(window.target),
                       kMaxSignatureBytes)) {
        UpdateConnectionLost(window, downloader, DownloadFailedText());
    }
}

}  // namespace

void UpdaterCreated(UpdaterWindow& window, UpdateDownloader& downloader) {
    downloader.fetchingSignature = false;
    // Said before a long download that could never be stored, as in a system-wide install.
    if (!FolderWritable(window.target.programDir)) {
        ShowUpdateFailure(window, FolderLockedText());
        return;
    }
    // From here until the new release runs, a copy starting meanwhile leaves the folder's
    // staging alone; one starting after an end at any moment finds what to finish or remove.
    if (!downloader.staging.Begin(window.target.programDir)) {
        ShowUpdateFailure(window, DiskWriteFailedText());
        return;
    }
    if (!StartDownload(window, downloader, UpdatePackageUrl(), settings::UpdateServerPort(),
                       PackagePath(window.target), settings::UpdatePackageMaxBytes())) {
        downloader.staging.Discard();
        ShowUpdateFailure(window, DownloadFailedText());
    }
}

void UpdateDataArrived(UpdaterWindow& window, UpdateDownloader& downloader) {
    Proceed(window, downloader,
            HandleReceivedData(window, downloader, window.客户1.TakeReceived()));
}

void UpdateConnectionClosed(UpdaterWindow& window, UpdateDownloader& downloader) {
    Proceed(window, downloader, HandleConnectionClosed(window, downloader));
}

void UpdateConnectionLost(UpdaterWindow& window, UpdateDownloader& downloader,
                          const std::string& text) {
    window.客户1.Disconnect();
    CloseFile(downloader.outputFile);
    downloader.outputFile = 0;
    downloader.uncheckedPackage.clear();
    RemoveFile(PackagePath(window.target));
    RemoveFile(SignaturePath(window.target));
    downloader.staging.Discard();
    ShowUpdateFailure(window, text);
}

}  // namespace kefan
