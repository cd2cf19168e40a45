#pragma once

#include <string>

namespace kefan {

class MainWindow;

// The interface prefix followed by the link: no separator, no encoding, no trimming.
std::string PlayerPageAddress(const MainWindow& window, const std::string& link);

// 播放 clicked: checks the address box, leaves the landing view and plays the link. A file URL
// that names no plain local file (a host other than none or "localhost", a "%00") is refused
// as an empty box is.
void PlayRequest(MainWindow& window);
// The playing view: the landing picture goes and the four top-bar buttons show, in that order.
void UncoverPlayerPane(MainWindow& window);
// Every left-button press in 地址框 replaces its content with the clipboard text.
void PasteIntoAddressBox(MainWindow& window);
// Double-click in 地址框 empties it.
void ClearAddressBox(MainWindow& window);
// 接口框 written: the main window appears.
void ShowMainWindow(MainWindow& window);

// Texts of the invalid-address message (GBK).
std::string InvalidAddressText();
std::string PromptTitle();

}  // namespace kefan
