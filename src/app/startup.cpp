#include "app/startup.h"

#include "app/updaterstart.h"
#include "platform/files.h"
#include "platform/program.h"
#include "play/playrequest.h"
#include "remote/notices.h"
#include "remote/remoteconfig.h"
#include "ui/images.h"
#include "ui/mainwindow.h"

namespace kefan {

void ReleaseProgramState(ProgramState& state) {
    std::string().swap(state.likeResponseText);
    std::string().swap(state.droppedFilePath);
    if (state.torrentInfo) {
        ReleaseTorrentInfo(*state.torrentInfo);
        state.torrentInfo.reset();
    }
    ReleaseDownloader(state.downloader);
}

bool InstanceGuard(ProgramState& state) {
    const std::string path = InstanceLockPath();
    if (FileExists(path)) {
        state.lockFile = OpenExclusive(path);
        if (state.lockFile == 0) {
            Program::Instance().EndNow(0);
            return false;
        }
        return true;
    }
    // Without the right to create it the program simply runs unguarded.
    WriteWholeFile(path, std::string(1, '\0'));
    SetFileHidden(path);
    state.lockFile = OpenExclusive(path);
    return true;
}

void MainWindowCreated(MainWindow& window, ProgramState& state) {
    using images::Nav;
    window.图形按钮1.SetImage(images::NavSelected(Nav::Player));
    window.图形按钮2.SetImage(images::NavNormal(Nav::Portal));
    window.图形按钮3.SetImage(images::NavNormal(Nav::Picture));
    window.图形按钮6.SetImage(images::NavNormal(Nav::Search));
    window.图形按钮4.SetImage(images::NavNormal(Nav::Info));
    window.置顶按钮.SetImage(images::OnTopOff());
    window.简洁按钮.SetImage(images::CompactOff());
    InstanceGuard(state);
}

void ShowDropOverlay(MainWindow& window) {
    window.透明标签1.SetVisible(true);
    window.图片框1.Repaint();
}

void HideDropOverlay(MainWindow& window) {
    window.透明标签1.SetVisible(false);
    window.图片框1.Repaint();
}

MainWindow& LoadMainWindow(ProgramState& state) {
    return Program::Instance().Load<MainWindow>([&state](MainWindow& w) {
        MainWindow* window = &w;
        w.onCreated = [window, &state] { MainWindowCreated(*window, state); };
        // Writing 接口框 shows the window.
        w.onFirstActivation = [window, &state] {
            LoadRemoteConfiguration(*window, [&state] { OpenUpdaterWindow(state); });
        };
        w.onActivated = [window] { HideDropOverlay(*window); };
        w.onDeactivated = [window] { ShowDropOverlay(*window); };
        w.播放.onClicked = [window] { PlayRequest(*window); };
        w.地址框.onLeftButtonPressed = [window] { PasteIntoAddressBox(*window); };
        w.地址框.onDoubleClicked = [window] { ClearAddressBox(*window); };
        w.接口框.onContentChanged = [window] { ShowMainWindow(*window); };
        w.公告时钟.onFired = [window] { TickerStep(*window); };
        w.图形按钮5.onClicked = [window, &state] { LikeRequest(*window, state.likeResponseText); };
    });
}

int RunProgram(int argc, char** argv) {
    Toolkit toolkit(argc, argv);
    ProgramState state;
    state.torrentInfo = std::make_unique<TorrentFileInfo>();
    InitTorrentInfo(*state.torrentInfo);
    Program::Instance().RegisterCleanup([&state] { ReleaseProgramState(state); });
    LoadMainWindow(state);
    return Program::Instance().Run();
}

}  // namespace kefan
