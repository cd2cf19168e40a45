#include "ui/chrome.h"

#include "platform/core/program.h"
#include "platform/web/browserpane.h"
#include "system/gbk.h"
#include "ui/images.h"
#include "ui/mainwindow.h"

namespace kefan {

namespace {

constexpr int kEdge = 5;

void SetSize(Unit& unit, int width, int height) {
    unit.SetGeometry(unit.Left(), unit.Top(), width, height);
}

// The page area as the compact view has it: over the navigation row, 85 pixels taller.
void StretchPagesForCompactView(MainWindow& w) {
    SetSize(w.高级选择夹1, w.Width() + 21, w.Height() - 55);
    SetSize(w.超文本浏览框2, w.Width() + 20, w.Height() - 48);
}

}  // namespace

EdgeZone ClassifyEdge(int x, int y, int width, int height) {
    EdgeZone zone;
    zone.left = x < kEdge;
    zone.right = x > width - kEdge;
    zone.top = y < kEdge;
    zone.bottom = y > height - kEdge;
    return zone;
}

int EdgeCommand(const EdgeZone& zone) {
    int edge = 0;
    if (zone.top) {
        edge = zone.left ? 4 : zone.right ? 5 : 3;
    } else if (zone.bottom) {
        edge = zone.left ? 7 : zone.right ? 8 : 6;
    } else if (zone.left) {
        edge = 1;
    } else if (zone.right) {
        edge = 2;
    } else {
        return syscmd::kMove;
    }
    return syscmd::kSize + edge;
}

CursorShape EdgeCursor(const EdgeZone& zone) {
    switch (EdgeCommand(zone) - syscmd::kSize) {
        case 4:
        case 8: return CursorShape::SizeNwSe;
        case 5:
        case 7: return CursorShape::SizeNeSw;
        case 3:
        case 6: return CursorShape::SizeVertical;
        case 1:
        case 2: return CursorShape::SizeHorizontal;
        default: return CursorShape::Default;
    }
}

bool InCompactView(const MainWindow& window) {
    return window.简洁按钮.Image() == images::CompactOn();
}

void RelayoutMainWindow(MainWindow& w) {
    const int W = w.Width();
    const int H = w.Height();
    if (!w.图片框2.Visible()) {
        // Three pixels short of the window: the strip below is the window's own area, where
        // presses size the window.
        SetSize(w.图片框1, W, H - 3);
        w.关闭.SetLeft(W - 40);
        w.最小化.SetLeft(W - 70);
        w.简洁按钮.SetLeft(W - 265);
        w.置顶按钮.SetLeft(W - 330);
        w.窗口拖动按钮.SetLeft(W - 395);
        w.首页.SetLeft(W - 440);
        SetSize(w.高级选择夹1, W + 21, H - 140);
        SetSize(w.超文本浏览框2, W + 20, H - 134);
        SetSize(w.透明标签1, W, H);
        w.公告.SetTop(H - 27);
        w.版本.SetGeometry(W - 110, H - 27, w.版本.Width(), w.版本.Height());
        w.连接服务器.SetTop(H - 27);
    } else {
        w.图片框1.SetHeight(H);
    }
    if (InCompactView(w)) {
        StretchPagesForCompactView(w);
    }
}

void BeginEdgeResize(MainWindow& w, int x, int y) {
    w.SystemCommand(EdgeCommand(ClassifyEdge(x, y, w.Width(), w.Height())));
}

void UpdateEdgeCursor(MainWindow& w, int x, int y) {
    w.SetDragFromAnywhere(false);
    w.SetCursor(EdgeCursor(ClassifyEdge(x, y, w.Width(), w.Height())));
}

void EnableBackgroundDrag(MainWindow& w) { w.SetDragFromAnywhere(true); }

void CloseProgram(MainWindow&) {
    ClearBrowserCacheOnTheWayOut();
    Program::Instance().EndNow(0);
}

void MinimizeMainWindow(MainWindow& w) { w.SetMinimized(true); }

std::string OnTopUnavailableToolTip() {
    return Utf8ToGbk("置顶在此桌面不可用：\n桌面不允许程序把自己的窗口置顶。");
}

std::string OnTopUnavailableNotice() {
    return Utf8ToGbk(
        "此桌面不允许程序把自己的窗口置顶，窗口没有置顶。<br>"
        "桌面若有“总在最前”，可在它的窗口菜单里设置。");
}

void ToggleAlwaysOnTop(MainWindow& w) {
    if (w.置顶按钮.Image() == images::OnTopOff()) {
        if (!w.CanStayOnTop()) {
            // The on-top picture would claim what the desktop does not do.
            w.置顶提示.ShowTipBelow(w.置顶按钮, OnTopUnavailableNotice());
            return;
        }
        w.SetAlwaysOnTop(true);
        w.置顶按钮.SetImage(images::OnTopOn());
    } else {
        w.SetAlwaysOnTop(false);
        w.置顶按钮.SetImage(images::OnTopOff());
    }
}

void ToggleCompactMode(MainWindow& w) {
    PictureButton* navRow[] = {&w.图形按钮1, &w.图形按钮2, &w.图形按钮3, &w.图形按钮4};
    if (w.代替简洁.Caption() == "1") {
        w.简洁按钮.SetImage(images::CompactOn());
        for (PictureButton* button : navRow) {
            button->SetVisible(false);
        }
        w.高级选择夹1.SetTop(25);
        StretchPagesForCompactView(w);
        w.图片框1.Repaint();
        w.代替简洁.SetCaption("2");
    } else {
        w.简洁按钮.SetImage(images::CompactOff());
        for (PictureButton* button : navRow) {
            button->SetVisible(true);
        }
        w.SetSize(885, 707);
        w.高级选择夹1.SetTop(109);
        w.SetSize(w.Width(), 704);
        RelayoutMainWindow(w);
        w.图片框1.SetHeight(w.Height());
        w.图片框1.Repaint();
        w.代替简洁.SetCaption("1");
    }
}

void ToggleResizeStrip(MainWindow& w) {
    if (w.窗口拖动按钮.Image() == images::StripOff()) {
        RelayoutMainWindow(w);
        w.窗口拖动按钮.SetImage(images::StripOn());
        w.图片框1.Repaint();
    } else {
        w.图片框1.SetHeight(w.Height());
        w.图片框1.Repaint();
        w.窗口拖动按钮.SetImage(images::StripOff());
    }
}

}  // namespace kefan
