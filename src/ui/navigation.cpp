#include "ui/navigation.h"

#include "ui/chrome.h"
#include "ui/mainwindow.h"

namespace kefan {

namespace {

using images::Nav;

constexpr const char* kBlank = "about:blank";

bool PicturePaneAtStart(const MainWindow& w) {
    return w.超文本浏览框3.Address() == PicturePageStartAddress();
}

// A page the user went to inside the picture pane stays loaded; only the start page is let go.
void BlankPicturePaneAtStart(MainWindow& w) {
    if (PicturePaneAtStart(w)) {
        w.超文本浏览框3.SetAddress(kBlank);
    }
}

// The frame shared by buttons 2, 3, 6 and 4: the window goes back to its design size, which
// re-lays it out whenever the size really changes, and the strip is covered afterwards.
template <class Steps>
void InNavFrame(MainWindow& w, Steps steps) {
    w.图片框1.SetHeight(w.Height());
    w.SetSize(885, 707);
    steps();
    w.图片框1.SetHeight(w.Height());
}

}  // namespace

void SelectNavButton(MainWindow& w, Nav selected) {
    const struct {
        PictureButton& button;
        Nav nav;
    } row[] = {
        {w.图形按钮1, Nav::Player}, {w.图形按钮2, Nav::Portal}, {w.图形按钮3, Nav::Picture},
        {w.图形按钮6, Nav::Search}, {w.图形按钮4, Nav::Info},
    };
    for (const auto& entry : row) {
        entry.button.SetImage(entry.nav == selected ? images::NavSelected(entry.nav)
                                                    : images::NavNormal(entry.nav));
    }
}

void GoHome(MainWindow& w) {
    if (InCompactView(w)) {
        ToggleCompactMode(w);
    }
    w.超文本浏览框2.SetAddress(kBlank);
    w.图片框2.SetVisible(true);
}

void ShowPlayerPage(MainWindow& w) {
    if (w.窗口拖动按钮.Image() == images::StripOn()) {
        RelayoutMainWindow(w);
    }
    SelectNavButton(w, Nav::Player);
    w.高级选择夹1.SetCurrentPage(0);
    BlankPicturePaneAtStart(w);
}

void ShowPortalPage(MainWindow& w) {
    InNavFrame(w, [&w] {
        SelectNavButton(w, Nav::Portal);
        w.高级选择夹1.SetCurrentPage(1);
        // The portal pane's page-loaded steps, and the search box's place (the same place).
        w.标签1.SetVisible(true);
        w.云搜索框.SetLeft(163);
        BlankPicturePaneAtStart(w);
    });
}

void ShowPicturePage(MainWindow& w) {
    InNavFrame(w, [&w] {
        SelectNavButton(w, Nav::Picture);
        w.高级选择夹1.SetCurrentPage(2);
        w.超文本浏览框3.SetWidth(w.Width() + 19);
        if (!PicturePaneAtStart(w)) {
            w.超文本浏览框3.SetAddress(PicturePageStartAddress());
        }
    });
    w.云搜索框.SetLeft(163);
}

void ShowSearchPage(MainWindow& w) {
    InNavFrame(w, [&w] {
        SelectNavButton(w, Nav::Search);
        w.云搜索框.SetLeft(163);
        w.高级选择夹1.SetCurrentPage(4);
    });
}

void ShowInfoWindow(MainWindow& w, const Handler& openInfoWindow) {
    if (openInfoWindow) {
        openInfoWindow();
    }
    InNavFrame(w, [&w] {
        SelectNavButton(w, Nav::Info);
        w.云搜索框.SetLeft(163);
    });
}

}  // namespace kefan
