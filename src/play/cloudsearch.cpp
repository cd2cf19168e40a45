#include "play/cloudsearch.h"

#include "browser/webpage.h"
#include "ui/mainwindow.h"

namespace kefan {

void MirrorCloudSearch(MainWindow& window) {
    WebPage page;
    page.Attach(window.超文本浏览框1);
    page.SetTextFieldValue(1, window.云搜索框.Content());
    page.FocusTextField(1);
    window.云搜索框.SetFocus();
}  // the page reference goes last

}  // namespace kefan
