#pragma once

#include <functional>
#include <string>

namespace kefan {

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Information, Question, Warning, Error };
// The button pressed.
enum class MessageAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    std::string text;   // GBK
    std::string title;  // GBK
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// A message box without owner, modal for the whole program. A long text shows cut (ShownText).
MessageAnswer ShowMessageBox(const MessageBoxRequest& request);

// Tests answer message boxes here instead of on screen, and see the text as it would show. An empty
// presenter restores the real dialog.
using MessageBoxPresenter = std::function<MessageAnswer(const MessageBoxRequest&)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Hands a GBK address to the system to open in the user's default browser. Reports nothing:
// without a program for the address nothing visible happens.
void OpenAddress(const std::string& address);

// Tests take the addresses here instead of starting a browser. An empty opener restores the
// system's.
using AddressOpener = std::function<void(const std::string& address)>;
void SetAddressOpener(AddressOpener opener);

// Clipboard as GBK text; empty when it holds no text.
std::string ClipboardText();
void SetClipboardText(const std::string& text);

}  // namespace kefan
