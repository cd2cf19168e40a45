#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/document.h"

namespace kefan {

// The document shown in a browser pane, reached from the pane's widget, and the operations the
// program performs on it. Lives for one handler; releases its document when destroyed.
class WebPage {
public:
    WebPage() = default;
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // host: a pane's widget, or the document widget itself. True when the document is held.
    bool Attach(QWidget* host);
    // The first document widget below parent, depth first in child order; nullptr if none.
    static QWidget* FindServerWindow(QWidget* parent);
    bool DocumentFromWindow(QWidget* window);

    // The ordinal-th input of type text, password or file (from 1); 0 when there is none.
    // The caller releases the element.
    std::int64_t FindTextField(int ordinal);
    // Writes the value and fires onkeyup and onblur on the field. True when the value was
    // written.
    bool SetTextFieldValue(int ordinal, const std::string& text);
    void FocusTextField(int ordinal);
    bool FireElementEvent(std::int64_t element, const std::string& eventName);

    bool HasDocument() const { return m_document != 0; }

private:
    PageObjects m_objects;
    std::int64_t m_document = 0;
    QPointer<QWidget> m_hostWindow;
};

// While a browser document has the keyboard focus, the right-button release (and the context
// menu Linux raises with the press) is swallowed, so no pane shows its context menu.
// Records the hook's thread and handle (0 when it could not be set).
void InstallBrowserMouseHook(std::uint32_t& hookThreadId, std::uint32_t& hookHandle);

}  // namespace kefan
