#include "update/updaterwindow.h"

#include <filesystem>

#include "system/files.h"
#include "system/gbk.h"
#include "system/process.h"
#include "system/settings.h"
#include "ui/looks.h"

namespace kefan {

namespace {

using looks::kYaHei;
using looks::WhiteText;
// Longest silence of the update server before the download counts as failed.
constexpr int kStallTimeoutMs = 60'000;
// After the same minute of grace, the download must average this much since it began: a
// 100 MiB package then has at most 3.5 h, and a server that trickles a byte at a time fails
// after the minute.
constexpr std::int64_t kMinimumBytesPerSecond = 8 * 1024;

Window::Design UpdaterDesign() {
    Window::Design design;
    design.title = "柯梵云点播";
    design.width = 392;
    design.height = 88;
    design.centred = true;
    design.background = {19, 43, 64};
    design.icon = "icon.svg";
    return design;
}

}  // namespace

UpdateTarget ThisProgramsUpdateTarget(const std::string& offeredVersion) {
    return UpdateTargetFor(ProgramDirectory(), RunningExecutablePath(), settings::UpdatePublicKey(),
                           offeredVersion);
}

UpdateTarget UpdateTargetFor(const std::string& own, const std::string& runningExecutable,
                             const std::string& publicKey, const std::string& offeredVersion) {
    const std::string user = UserProgramFolder();
    std::error_code error;
    // The user's copy updating itself keeps its version marker up to date, or the system
    // program would take itself for newer.
    const bool isUserCopy =
        std::filesystem::equivalent(FileSystemPath(own), FileSystemPath(user), error);
    if (FolderWritable(own) || isUserCopy) {
        return {own, runningExecutable, publicKey, offeredVersion, isUserCopy};
    }
    std::filesystem::create_directories(FileSystemPath(user), error);
    return {user, runningExecutable, publicKey, offeredVersion, true};
}

UpdaterWindow::UpdaterWindow(UpdateTarget updateTarget)
    : Window(UpdaterDesign()),
      target(std::move(updateTarget)),
      图片框1(Widget(), "图片框1", {}),
      透明标签1(图片框1.Widget(), "透明标签1", WhiteText(16, true)),
      进度条1(图片框1.Widget(), "进度条1"),
      提示标签(图片框1.Widget(), "提示标签", WhiteText(13, false)),
      关闭(图片框1.Widget(), "关闭"),
      客户1("客户1"),
      ZIP压缩1("ZIP压缩1") {
    图片框1.SetGeometry(0, 0, 392, 88);
    图片框1.SetPicture(AssetImage("update_background.svg"));
    透明标签1.SetGeometry(5, 0, 88, 24);
    透明标签1.SetCaption(Utf8ToGbk("正在更新..."));
    进度条1.SetGeometry(15, 31, 360, 32);
    提示标签.SetGeometry(15, 31, 360, 32);
    提示标签.SetVisible(false);
    关闭.SetGeometry(353, 0, 39, 20);
    关闭.SetImage(AssetImage("close_normal.svg"));
    关闭.SetHoverImage(AssetImage("close_hover.svg"));
    关闭.SetPressedImage(AssetImage("close_pressed.svg"));
    关闭.SetVisible(false);
    客户1.SetStallTimeout(kStallTimeoutMs);
    客户1.SetMinimumRate(kMinimumBytesPerSecond, kStallTimeoutMs);
}

}  // namespace kefan
