#include "platform/core/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "platform/core/qtext.h"
#include "system/gbk.h"

namespace kefan {

namespace {

MessageBoxPresenter& Presenter() {
    static MessageBoxPresenter presenter;
    return presenter;
}

AddressOpener& Opener() {
    static AddressOpener opener;
    return opener;
}

}  // namespace

void SetAddressOpener(AddressOpener opener) { Opener() = std::move(opener); }

void OpenAddress(const std::string& address) {
    if (Opener()) {
        Opener()(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(ToQString(address), QUrl::TolerantMode));
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { Presenter() = std::move(presenter); }

MessageAnswer ShowMessageBox(const MessageBoxRequest& asked) {
    // Server texts of any length reach here; a box shows what it can lay out at once.
    MessageBoxRequest request = asked;
    request.text = ShownText(asked.text);
    if (Presenter()) {
        return Presenter()(request);
    }
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(ToQString(request.title));
    box.setText(ToQString(request.text));
    box.setTextFormat(Qt::PlainText);
    switch (request.icon) {
        case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    if (request.buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int pressed = box.exec();
    if (request.buttons == MessageButtons::YesNo) {
        return pressed == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    return MessageAnswer::Ok;
}

std::string ClipboardText() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) {
        return {};
    }
    return FromQString(data->text());
}

void SetClipboardText(const std::string& text) {
    QApplication::clipboard()->setText(ToQString(text));
}

}  // namespace kefan
