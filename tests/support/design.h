#pragma once

// The windows' design numbers that several tests expect, named once. The windows write them out
// where they build or re-lay out a window and keep no design a test could read back, so these are
// the tests' own copy: a change in the design fails here instead of moving with it.

namespace design {

// The main window (MainDesign and the placements in ui/mainwindow.cpp).
inline constexpr int kMainWidth = 885;
inline constexpr int kMainHeight = 707;
// 图片框1, the background, three pixels short of the window. Leaving the compact view sizes the
// window to it as well (ToggleCompactMode in ui/chrome.cpp).
inline constexpr int kBackgroundHeight = 704;
// 关闭 as designed (the info window's is as large); the playing view's re-layout puts it this far
// from the window's right edge (RelayoutMainWindow in ui/chrome.cpp).
inline constexpr int kCloseLeft = 829;
inline constexpr int kCloseWidth = 39;
inline constexpr int kCloseHeight = 20;
inline constexpr int kCloseFromRight = 40;
// The title row kept on the screen: to the re-laid-out close button's right edge, and down to
// the title's and the minimize button's bottom.
inline constexpr int kMainTitleRowWidth = kMainWidth - kCloseFromRight + kCloseWidth;
inline constexpr int kMainTitleRowHeight = 21;
// 高级选择夹1, the page area: its top below the navigation row, and over it in the compact view.
inline constexpr int kPagesTop = 109;
inline constexpr int kCompactPagesTop = 25;
// How far the page area and the player pane (超文本浏览框2) end short of the window's height in
// the playing view, and in the compact view (ui/chrome.cpp).
inline constexpr int kPagesShortOfWindow = 140;
inline constexpr int kPlayerShortOfWindow = 134;
inline constexpr int kCompactPagesShortOfWindow = 55;
inline constexpr int kCompactPlayerShortOfWindow = 48;
// 云搜索框's left, where the navigation buttons and the portal put it back (ui/navigation.cpp).
inline constexpr int kSearchBoxLeft = 163;
// 公告's left, where the notice starts before it runs across.
inline constexpr int kNoticeLeft = 884;

// The info window (InfoDesign in ui/infowindow.cpp): at a fixed place, its close button at the
// title row's end.
inline constexpr int kInfoLeft = 50;
inline constexpr int kInfoTop = 50;
inline constexpr int kInfoWidth = 580;
inline constexpr int kInfoHeight = 366;
inline constexpr int kInfoCloseLeft = 539;
inline constexpr int kInfoTitleRowWidth = kInfoCloseLeft + kCloseWidth;
inline constexpr int kInfoTitleRowHeight = 20;

// The update window (UpdaterDesign in update/updaterwindow.cpp).
inline constexpr int kUpdaterWidth = 392;
inline constexpr int kUpdaterHeight = 88;

}  // namespace design
