#include "remote/versioncheck.h"

#include "platform/core/dialogs.h"
#include "system/gbk.h"
#include "system/settings.h"
#include "ui/mainwindow.h"

namespace kefan {

void CheckVersion(MainWindow& window, const Handler& openUpdaterWindow) {
    if (window.版本.Caption() == settings::BuiltInVersionText()) {
        return;
    }
    window.Hide();
    const std::string text = Utf8ToGbk("发现新版本\r\n") + window.升级框.Content();
    const MessageAnswer answer =
        ShowMessageBox({text, Utf8ToGbk("升级提示"), MessageButtons::YesNo, MessageIcon::Question});
    if (answer == MessageAnswer::Yes) {
        Dispatch(openUpdaterWindow);
    }
    window.Close();
}

}  // namespace kefan
