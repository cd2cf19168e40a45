#include "app/startup.h"

#include <cstdio>
#include <string_view>

#include "app/updaterstart.h"
#include "browser/webpage.h"
#include "platform/core/program.h"
#include "platform/instance/handover.h"
#include "platform/instance/startargument.h"
#include "platform/web/engine.h"
#include "play/cloudsearch.h"
#include "play/playrequest.h"
#include "play/portal.h"
#include "play/searchpane.h"
#include "play/torrentdrop.h"
#include "remote/notices.h"
#include "remote/remoteconfig.h"
#include "system/files.h"
#include "system/gbk.h"
#include "system/process.h"
#include "system/releaseswap.h"
#include "system/settings.h"
#include "system/usercopy.h"
#include "torrent/torrentfileinfo.h"
#include "ui/chrome.h"
#include "ui/images.h"
#include "ui/infowindow.h"
#include "ui/mainwindow.h"
#include "ui/navigation.h"

namespace kefan {

ProgramState::ProgramState() = default;
ProgramState::~ProgramState() = default;
ProgramState& ProgramState::operator=(ProgramState&&) noexcept = default;

void ReleaseProgramState(ProgramState& state) {
    std::string().swap(state.likeResponseText);
    std::string().swap(state.droppedFilePath);
    if (state.torrentInfo) {
        ReleaseTorrentInfo(*state.torrentInfo);
        state.torrentInfo.reset();
    }
    ReleaseDownloader(state.downloader);
    // A copy started from now on finds nobody and runs.
    state.handover.reset();
}

namespace {

// The lock file road: false when another copy holds the lock.
bool TakeInstanceLock(ProgramState& state, const std::string& path) {
    if (FileExists(path)) {
        ExclusiveOpen why = ExclusiveOpen::Opened;
        state.lockFile = OpenExclusive(path, &why);
        // A path that can never be a lock (a folder, no access) guards nothing; ending here
        // would end every start. The program runs unguarded, as when it cannot be created.
        return why != ExclusiveOpen::HeldElsewhere;
    }
    // Without the right to create it the program simply runs unguarded.
    WriteWholeFile(path, std::string(1, '\0'));
    SetFileHidden(path);
    state.lockFile = OpenExclusive(path);
    return true;
}

}  // namespace

bool InstanceGuard(ProgramState& state) {
    const std::string path = InstanceLockPath();
    // The channel's name before the lock: a copy holding the lock holds the name already, so a
    // copy starting meanwhile always finds one of the two. Unlike the lock file, the name
    // cannot be deleted from under the running copy.
    if (!state.handover) state.handover = std::make_unique<HandoverServer>();
    const HandoverServer::Listen channel = state.handover->Start(path);
    const bool lockHeldElsewhere = !TakeInstanceLock(state, path);
    if (channel == HandoverServer::Listen::Listening && !lockHeldElsewhere) {
        state.handover->onMessage = [&state](const HandoverMessage& message) {
            ReceiveHandedOverArgument(state, message.argument, message.token);
        };
        return true;
    }
    state.handover.reset();
    // One the running copy holds unanswered is not sent again: it would play twice.
    const bool delivered =
        !state.startArgument.empty() &&
        SendHandover(path, {state.startArgument, state.activationToken}) != Handed::NotTaken;
    // A name held by another user's process, or by nobody any more, keeps no copy out.
    if (delivered || lockHeldElsewhere ||
        (channel == HandoverServer::Listen::Taken && ChannelHeldByThisUser(path))) {
        Program::Instance().EndNow(0);
        return false;
    }
    // Nobody of this user answers on the channel: this copy runs, guarded by the lock file.
    return true;
}

void ReceiveHandedOverArgument(ProgramState& state, const std::string& argument,
                               const ActivationToken& token) {
    // On the update road the main window has gone; while the program ends nothing plays.
    MainWindow* window = Program::Instance().Find<MainWindow>();
    if (window == nullptr || Program::Instance().Ending()) {
        return;
    }
    if (!state.configured) {
        // Plays once the configuration is in, as a start argument does; a newer one replaces it.
        state.startArgument = argument;
        state.startArgumentHandedOver = true;
        state.handedOverToken = token;
        return;
    }
    PlayStartArgument(*window, state, argument);
    window->BringToFront(token);
}

void MainWindowCreated(MainWindow& window, ProgramState& state) {
    using images::Nav;
    window.图形按钮1.SetImage(images::NavSelected(Nav::Player));
    window.图形按钮2.SetImage(images::NavNormal(Nav::Portal));
    window.图形按钮3.SetImage(images::NavNormal(Nav::Picture));
    window.图形按钮6.SetImage(images::NavNormal(Nav::Search));
    window.图形按钮4.SetImage(images::NavNormal(Nav::Info));
    window.置顶按钮.SetImage(images::OnTopOff());
    if (!window.CanStayOnTop()) {
        window.置顶按钮.SetToolTip(OnTopUnavailableToolTip());
    }
    window.简洁按钮.SetImage(images::CompactOff());
    if (InstanceGuard(state)) {
        InstallBrowserMouseHook(state.hookThreadId, state.hookHandle);
    }
}

void ShowDropOverlay(MainWindow& window) {
    // The design gives the overlay no width and only the playing view's re-layout sizes it; it
    // covers the window here so that the landing view takes drops too.
    window.透明标签1.SetGeometry(-1, -1, window.Width(), window.Height());
    window.透明标签1.SetVisible(true);
    window.拖放对象1.RegisterDropWindow(window.透明标签1);
    window.拖放对象1.SetAcceptFiles(true);
    window.图片框1.Repaint();
}

void HideDropOverlay(MainWindow& window) {
    window.透明标签1.SetVisible(false);
    window.图片框1.Repaint();
}

void MainWindowFirstActivated(MainWindow& window, ProgramState& state) {
    LoadRemoteConfiguration(window,
                            [&state, &window] { OpenUpdaterWindow(state, window.版本.Caption()); });
    if (window.Closing() || Program::Instance().Ending()) {
        return;
    }
    state.configured = true;
    if (!state.startArgument.empty()) {
        PlayStartArgument(window, state, state.startArgument);
        if (state.startArgumentHandedOver) window.BringToFront(state.handedOverToken);
    }
}

void PlayStartArgument(MainWindow& window, ProgramState& state, const std::string& argument) {
    // A torrent file opened with the program arrives as a drop would.
    if (NamesLocalFile(argument)) {
        PlayDroppedTorrent(window, state.droppedFilePath, state.torrentInfo,
                           FileNameText(argument));
        return;
    }
    window.地址框.SetContent(Utf8ToGbk(argument));
    PlayRequest(window);
}

// ---- window chrome, navigation and the info window

InfoWindow& OpenInfoWindow() {
    // One info window at a time: a second click brings the open one to the front.
    if (InfoWindow* open = Program::Instance().Find<InfoWindow>()) {
        open->BringToFront();
        return *open;
    }
    InfoWindow& info = Program::Instance().Load<InfoWindow>([](InfoWindow& w) {
        InfoWindow* window = &w;
        w.onSizeChanged = [window] { InfoWindowSizeChanged(*window); };
        w.onActivated = [window] { InfoWindowActivated(*window); };
        w.onDeactivated = [window] { InfoWindowDeactivated(*window); };
        w.关闭.onClicked = [window] { CloseInfoWindow(*window); };
        w.图形按钮1.onClicked = [] { OpenGroupJoinLink(); };
        w.图形按钮2.onClicked = [] { OpenDonationPage(); };
        w.图形按钮3.onClicked = [] { OpenAuthorChat(); };
    });
    info.Show();
    return info;
}

void WireChromeAndNavigation(MainWindow& w) {
    MainWindow* window = &w;
    w.onSizeChanged = [window] { RelayoutMainWindow(*window); };
    w.onLeftButtonPressed = [window](int x, int y) { BeginEdgeResize(*window, x, y); };
    w.onMouseMoved = [window](int x, int y) { UpdateEdgeCursor(*window, x, y); };
    w.图片框1.onLeftButtonPressed = [window] { EnableBackgroundDrag(*window); };
    w.关闭.onClicked = [window] { CloseProgram(*window); };
    // Also while the configuration is read: a server that does not answer keeps nobody.
    w.关闭.KeepLiveInWaits();
    w.最小化.onClicked = [window] { MinimizeMainWindow(*window); };
    w.置顶按钮.onClicked = [window] { ToggleAlwaysOnTop(*window); };
    w.简洁按钮.onClicked = [window] { ToggleCompactMode(*window); };
    w.窗口拖动按钮.onClicked = [window] { ToggleResizeStrip(*window); };
    w.首页.onClicked = [window] { GoHome(*window); };
    w.图形按钮1.onClicked = [window] { ShowPlayerPage(*window); };
    w.图形按钮2.onClicked = [window] { ShowPortalPage(*window); };
    w.图形按钮3.onClicked = [window] { ShowPicturePage(*window); };
    w.图形按钮6.onClicked = [window] { ShowSearchPage(*window); };
    w.图形按钮4.onClicked = [window] { ShowInfoWindow(*window, [] { OpenInfoWindow(); }); };
}

// ---- the portal pane and the torrent drop

void WirePortalAndDrop(MainWindow& w, ProgramState& state) {
    MainWindow* window = &w;
    w.超文本浏览框1.onDownloadComplete = [window] { PortalDownloadComplete(*window); };
    w.超文本浏览框1.onStatusTextChanged = [window] { PortalStatusTextChanged(*window); };
    w.超文本浏览框1.onNewWindowRequested = [window] { return PortalNewWindowRequested(*window); };
    w.框2.onContentChanged = [window] { TrackPortalStatus(*window); };
    w.拖放对象1.onFilesDropped = [window, &state](const std::string& text) {
        PlayDroppedTorrent(*window, state.droppedFilePath, state.torrentInfo, text);
    };
}

// ----

MainWindow& LoadMainWindow(ProgramState& state) {
    return Program::Instance().Load<MainWindow>([&state](MainWindow& w) {
        MainWindow* window = &w;
        w.onCreated = [window, &state] { MainWindowCreated(*window, state); };
        // Writing 接口框 shows the window.
        w.onFirstActivation = [window, &state] { MainWindowFirstActivated(*window, state); };
        w.onActivated = [window] { HideDropOverlay(*window); };
        w.onDeactivated = [window] { ShowDropOverlay(*window); };
        w.播放.onClicked = [window] { PlayRequest(*window); };
        w.地址框.onLeftButtonPressed = [window] { PasteIntoAddressBox(*window); };
        w.地址框.onDoubleClicked = [window] { ClearAddressBox(*window); };
        w.接口框.onContentChanged = [window] { ShowMainWindow(*window); };
        w.云搜索框.onContentChanged = [window] { MirrorCloudSearch(*window); };
        w.梵搜框.onStatusTextChanged = [window] { SearchStatusTextChanged(*window); };
        // The search site never opens windows.
        w.梵搜框.onNewWindowRequested = [] { return false; };
        // The player and picture pages' new windows open in the default browser.
        w.超文本浏览框2.onNewWindowRequested = [] { return true; };
        w.超文本浏览框3.onNewWindowRequested = [] { return true; };
        w.编辑框2.onContentChanged = [window] { CheckMagnetHover(*window); };
        w.提示框.onLinkClicked = [window](const std::string&) { PlayHoveredMagnet(*window); };
        w.公告时钟.onFired = [window] { TickerStep(*window); };
        WirePortalAndDrop(w, state);
        w.图形按钮5.onClicked = [window, &state] { LikeRequest(*window, state.likeResponseText); };
        WireChromeAndNavigation(w);
    });
}

bool HandedToRunningCopy(int argc, char** argv, const std::string& startFolder,
                         const ActivationToken& token) {
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    // Only the argument the toolkit leaves alone is surely the one the program takes.
    if (arguments.size() > 1 ||
        (arguments.size() == 1 && (arguments[0].empty() || arguments[0][0] == '-'))) {
        return false;
    }
    const std::string scope = InstanceLockPath();
    if (arguments.empty()) {
        // Connecting costs nothing where nobody listens, or where another user does.
        return ChannelHeldByThisUser(scope);
    }
    // Nobody of this user listening is known at once. One that listens but answers late (its
    // user-interface thread busy) holds the message and plays it when it comes to it.
    return SendHandover(scope, {StartArgumentFrom(arguments[0], startFolder), token}) !=
           Handed::NotTaken;
}

namespace {

void Note(const std::string& text) { std::fprintf(stderr, "kefan: %s\n", text.c_str()); }

// Set while a start runs the release its recovery put in place, so that it happens once.
constexpr const char* kRecoveredVariable = "KEFAN_RECOVERED_START";

// A swap an end cut short is finished or undone before the folder's program is trusted. True
// when the folder's program file changed under the one running.
bool Recover(const std::string& folder) {
    switch (RecoverInterruptedInstall(folder)) {
        case Recovery::Finished: Note("finished the update interrupted in " + folder); return true;
        case Recovery::Undone: Note("undid the update interrupted in " + folder); return true;
        case Recovery::Failed: Note("could not resolve the update staged in " + folder); break;
        default: break;
    }
    return false;
}

}  // namespace

int StartFromTheWholeRelease(int argc, char** argv) {
    const std::string own = ProgramDirectory();
    const bool recoveredBefore = !EnvironmentValue(kRecoveredVariable).empty();
    if (recoveredBefore) SetEnvironmentValue(kRecoveredVariable, "");
    // The release now in the folder runs, not the image of the one the swap replaced: that one
    // would offer the update it has just finished.
    if (Recover(own) && !recoveredBefore) {
        const std::string self = RunningExecutablePath();
        std::vector<std::string> arguments(argv, argv + argc);
        if (!arguments.empty()) arguments[0] = self;
        SetEnvironmentValue(kRecoveredVariable, "1");
        RunInstead(self, arguments);
        SetEnvironmentValue(kRecoveredVariable, "");
    }
    // Answers whether this program loads here and is the given version, and nothing else.
    if (argc == 3 && std::string_view(argv[1]) == "--self-check") {
        return GbkToUtf8(settings::BuiltInVersionText()) == argv[2] ? 0 : 1;
    }
    // A copy started by another never starts a third.
    if (!EnvironmentValue(kUserCopyStartedVariable).empty()) return -1;
    const std::string user = UserProgramFolder();
    Recover(user);
    const CopyChoice choice = ChooseUserCopy(own, user, GbkToUtf8(settings::BuiltInVersionText()));
    if (!choice.note.empty()) Note(choice.note);
    if (choice.executable.empty()) return -1;
    std::vector<std::string> arguments(argv, argv + argc);
    arguments.at(0) = choice.executable;
    SetEnvironmentValue(kUserCopyStartedVariable, "1");
    RunInstead(choice.executable, arguments);
    Note("could not start the copy in " + user + "; this program runs");
    return -1;
}

int RunProgram(int argc, char** argv) {
    if (const int ended = StartFromTheWholeRelease(argc, argv); ended >= 0) return ended;
    // The toolkit moves into the program's folder; a path given relative to where the user
    // started the program is meant from there.
    const std::string startFolder = CurrentFolder();
    const ActivationToken token = ActivationTokenFromEnvironment();
    // A link opened while the program runs goes to the running window before anything is built.
    if (HandedToRunningCopy(argc, argv, startFolder, token)) {
        return 0;
    }
    PrepareBrowserEngine();
    Toolkit toolkit(argc, argv);
    ProgramState state;
    state.activationToken = token;
    // The toolkit has taken its own options out by now.
    const std::vector<std::string> arguments = ProgramArguments(argc, argv);
    if (!arguments.empty()) state.startArgument = StartArgumentFrom(arguments[0], startFolder);
    state.torrentInfo = std::make_unique<TorrentFileInfo>();
    InitTorrentInfo(*state.torrentInfo);
    Program::Instance().RegisterCleanup([&state] { ReleaseProgramState(state); });
    LoadMainWindow(state);
    return Program::Instance().Run();
}

}  // namespace kefan
