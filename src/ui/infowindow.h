#pragma once

#include "platform/core/units.h"
#include "platform/core/window.h"

namespace kefan {

// The info window: terms of use, the maker's contact points, partner and friend sites. Opened
// without a parent and not modal, so the main window stays usable beside it.
class InfoWindow : public Window {
public:
    InfoWindow();

    PictureBox 图片框1;
    // Children of 图片框1.
    PictureButton 关闭;
    Label 透明标签2;
    PictureButton 图形按钮1;
    Label 透明标签4;
    PictureButton 图形按钮2;
    Label 透明标签3;
    PictureButton 图形按钮3;
    Label 透明标签5;
    Label 标签1;
    Label 标签2;
    Label 标签3;
    Label 透明标签6;
    Label 标签5;
    Label 标签6;
    MultiLineEditBox 编辑框1;
    Label 透明标签1;
};

// The fixed content of 编辑框1 (GBK, "\r\n" line breaks).
std::string TermsOfUseText();

// Link buttons: the addresses open in the user's default browser.
void OpenGroupJoinLink();
void OpenDonationPage();
void OpenAuthorChat();

// 关闭: this window only.
void CloseInfoWindow(InfoWindow& window);
void InfoWindowSizeChanged(InfoWindow& window);
// The overlay label shows only while the window is inactive.
void InfoWindowActivated(InfoWindow& window);
void InfoWindowDeactivated(InfoWindow& window);

}  // namespace kefan
