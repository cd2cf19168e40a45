#include "update/updater.h"

#include "platform/files.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "update/downloader.h"
#include "update/installer.h"
#include "update/updaterwindow.h"

namespace kefan {

std::string UpdatePackageUrl() { return "http://" + settings::UpdateServerHost() + "/kefan.zip"; }

std::string DownloadFailedText() {
    return Utf8ToGbk("更新下载中断,请检查网络后重新打开程序再试.");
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

void UpdaterCreated(UpdaterWindow& window, UpdateDownloader& downloader) {
    downloader.fetchingSignature = false;
    // Said before a long download that could never be stored, as in a system-wide install.
    if (!FolderWritable(window.target.programDir)) {
        ShowUpdateFailure(window, FolderLockedText());
        return;
    }
    if (!StartDownload(window, downloader, UpdatePackageUrl(), settings::UpdateServerPort(),
                       PackagePath(window.target))) {
        ShowUpdateFailure(window, DownloadFailedText());
    }
}

void UpdateDataArrived(UpdaterWindow& window, UpdateDownloader& downloader) {
    switch (HandleReceivedData(window, downloader, window.客户1.TakeReceived())) {
        case BlockResult::Pending:
            return;
        case BlockResult::BadHeader:
            UpdateConnectionLost(window, downloader);
            return;
        case BlockResult::Complete:
            break;
    }
    if (downloader.fetchingSignature) {
        downloader.uncheckedPackage.clear();  // the install takes it from here, on every road
        InstallUpdate(window);
        return;
    }
    downloader.fetchingSignature = true;
    downloader.uncheckedPackage = PackagePath(window.target);
    if (!StartDownload(window, downloader, UpdatePackageUrl() + ".minisig",
                       settings::UpdateServerPort(), SignaturePath(window.target))) {
        UpdateConnectionLost(window, downloader);
    }
}

void UpdateConnectionLost(UpdaterWindow& window, UpdateDownloader& downloader) {
    window.客户1.Disconnect();
    CloseFile(downloader.outputFile);
    downloader.outputFile = 0;
    RemoveFile(PackagePath(window.target));
    RemoveFile(SignaturePath(window.target));
    ShowUpdateFailure(window, DownloadFailedText());
}

}  // namespace kefan
