#include "remote/remoteconfig.h"

#include "platform/core/dialogs.h"
#include "platform/core/program.h"
#include "registry/registryaccess.h"
#include "remote/versioncheck.h"
#include "system/gbk.h"
#include "system/settings.h"
#include "ui/mainwindow.h"

namespace kefan {

std::string ConfigServerUrl(const std::string& path) {
    return "http://" + settings::ConfigServerHost() + path;
}

std::string ReadServerText(const std::string& url, const ReadBudget* budget) {
    std::string body = HttpRead(url, budget);
    const std::size_t zero = body.find('\0');
    if (zero != std::string::npos) body.resize(zero);
    return body;
}

std::string ServerFailureText() {
    return Utf8ToGbk(
               "连接服务器失败\r\n1.请检查网络是否连接正常.\r\n2.可能服务器正在维护中,请稍后再试."
               "\r\n3.有疑问请加QQ群:") +
           settings::SupportGroupNumber();
}

void LoadRemoteConfiguration(MainWindow& window, const Handler& openUpdaterWindow) {
    {
        // In this order, each read finished before the next; a failed read still overwrites.
        // The five share one budget, so a silent server holds the start for one read's time
        // and not five; the busy cursor shows the wait once the window is up. The user who
        // closes the window meanwhile ends the reads: nothing is read after that.
        const WaitCursor waiting;
        const ReadBudget budget(CurrentHttpReadLimits().sharedBudgetMs, &window);
        window.接口框.SetContent(ReadServerText(ConfigServerUrl("/cvp/xpjk.txt"), &budget));
        window.服务器验证框.SetContent(ReadServerText(ConfigServerUrl("/cvp/fuwuqi.txt"), &budget));
        window.版本.SetCaption(ReadServerText(ConfigServerUrl("/cvp/bbh.txt"), &budget));
        window.公告.SetCaption(ReadServerText(ConfigServerUrl("/cvp/gg.txt"), &budget));
        window.升级框.SetContent(ReadServerText(ConfigServerUrl("/cvp/sj.txt"), &budget));
    }
    // Closed during the reads: the user has left, and is told nothing about the server.
    if (!window.Closing() && !Program::Instance().Ending()) {
        CheckServerSwitch(window, openUpdaterWindow);
    }
    // Also after a requested close: the close is queued behind this handler.
    SilenceNavigationClick();
}

void CheckServerSwitch(MainWindow& window, const Handler& openUpdaterWindow) {
    if (window.服务器验证框.Content() == Utf8ToGbk("开启")) {
        CheckVersion(window, openUpdaterWindow);
        return;
    }
    window.公告.SetVisible(false);
    window.连接服务器.SetVisible(true);
    window.连接服务器.SetCaption(Utf8ToGbk("连接服务器失败"));
    ShowMessageBox(
        {ServerFailureText(), Utf8ToGbk("连接服务器失败"), MessageButtons::Ok, MessageIcon::Error});
    window.Close();
}

}  // namespace kefan
