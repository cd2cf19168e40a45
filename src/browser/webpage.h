#pragma once

#include <cstdint>
#include <string>

#include "platform/web/document.h"

namespace kefan {

class BrowserPane;
class Unit;

// The document shown in a browser pane, reached through the pane, and the operations the
// program performs on it. Lives for one handler; releases its document when destroyed.
class WebPage {
public:
    WebPage() = default;
    ~WebPage();
    WebPage(const WebPage&) = delete;
    WebPage& operator=(const WebPage&) = delete;

    // Holds the document the pane shows. True when the document is held.
    bool Attach(const BrowserPane& pane);
    // The first document window below the unit, depth first in child order; empty if none.
    static DocumentWindow FindServerWindow(const Unit& parent);
    // Holds the document the window shows. False for an empty window or a page that does not
    // answer.
    bool DocumentFromWindow(const DocumentWindow& window);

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
};

// While a browser document has the keyboard focus, the right-button release (and the context
// menu Linux raises with the press) is swallowed, so no pane shows its context menu.
// Records the hook's thread and handle (0 when it could not be set).
void InstallBrowserMouseHook(std::uint32_t& hookThreadId, std::uint32_t& hookHandle);

}  // namespace kefan
