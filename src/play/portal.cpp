#include "play/portal.h"

#include "platform/core/dialogs.h"
#include "play/playrequest.h"
#include "system/gbk.h"
#include "torrent/torrentfileinfo.h"
#include "ui/mainwindow.h"
#include "ui/navigation.h"

namespace kefan {

namespace {
constexpr int kHashBytes = 40;
}  // namespace

void TrackPortalStatus(MainWindow& w) {
    const std::string status = w.框2.Content();
    const std::string prefix = RedirectPrefix();
    w.框1.SetContent(LastBytes(status, kHashBytes));
    w.框3.SetContent(FirstBytes(status, static_cast<std::int64_t>(prefix.size())));
    if (w.框3.Content() == prefix) {
        w.框4.SetContent(w.框1.Content());
    }
    w.框5.SetContent(LastBytes(status, kHashBytes));
}

void PortalStatusTextChanged(MainWindow& w) { w.框2.SetContent(w.超文本浏览框1.StatusText()); }

bool PortalNewWindowRequested(MainWindow& w) {
    if (w.框3.Content() == RedirectPrefix()) {
        StartPortalPlay(w);
    } else if (w.框5.Content().size() == kHashBytes) {
        CopyPortalMagnet(w);
    }
    return false;
}

void StartPortalPlay(MainWindow& w) {
    w.超文本浏览框2.SetWidth(w.Width() + 20);
    w.地址转接框.SetContent(w.框4.Content());
    w.超文本浏览框2.SetAddress(PlayerPageAddress(w, MagnetLink(w.地址转接框.Content())));
    w.云搜索框.SetLeft(1000);
    ShowPlayerPage(w);
    UncoverPlayerPane(w);
}

void CopyPortalMagnet(MainWindow& w) {
    SetClipboardText(MagnetLink(w.框5.Content()));
    ShowMessageBox({Utf8ToGbk("复制成功"), PromptTitle(), MessageButtons::Ok, MessageIcon::None});
    w.超文本浏览框1.Repaint();
}

void PortalDownloadComplete(MainWindow& w) {
    w.标签1.SetVisible(true);
    w.云搜索框.SetLeft(163);
}

}  // namespace kefan
