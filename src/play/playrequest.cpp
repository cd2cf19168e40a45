#include "play/playrequest.h"

#include "platform/core/dialogs.h"
#include "platform/instance/startargument.h"
#include "system/gbk.h"
#include "ui/mainwindow.h"

namespace kefan {

std::string InvalidAddressText() { return Utf8ToGbk("亲，请输入正确的地址哦！"); }
std::string PromptTitle() { return Utf8ToGbk("柯梵提示"); }

std::string PlayerPageAddress(const MainWindow& window, const std::string& link) {
    return window.接口框.Content() + link;
}

void PlayRequest(MainWindow& window) {
    const std::string& link = window.地址框.Content();
    // A file URL that names no plain local file (another machine's, or a path cut by a NUL)
    // would have the service reach for a file on the user's behalf.
    const bool foreignFile = IsFileUrl(link) && LocalPathOfFileUrl(link).empty();
    if (link == AddressPlaceholderText() || link.empty() || foreignFile) {
        ShowMessageBox(
            {InvalidAddressText(), PromptTitle(), MessageButtons::Ok, MessageIcon::None});
        return;
    }
    UncoverPlayerPane(window);
    window.地址转接框.SetContent(link);
    window.超文本浏览框2.SetAddress(PlayerPageAddress(window, window.地址转接框.Content()));
}

void UncoverPlayerPane(MainWindow& window) {
    window.图片框2.SetVisible(false);
    window.置顶按钮.SetVisible(true);
    window.简洁按钮.SetVisible(true);
    window.窗口拖动按钮.SetVisible(true);
    window.首页.SetVisible(true);
}

void PasteIntoAddressBox(MainWindow& window) { window.地址框.SetContent(ClipboardText()); }

void ClearAddressBox(MainWindow& window) { window.地址框.SetContent(std::string()); }

void ShowMainWindow(MainWindow& window) { window.Show(); }

}  // namespace kefan
