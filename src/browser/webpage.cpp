#include "browser/webpage.h"

#include <utility>

#include "platform/web/browserpane.h"
#include "platform/web/mousehook.h"

namespace kefan {

namespace {

// A page object handle released when it goes out of scope.
class Held {
public:
    Held(PageObjects& objects, std::int64_t handle) : m_objects(objects), m_handle(handle) {}
    ~Held() { m_objects.Release(m_handle); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    std::int64_t get() const { return m_handle; }
    std::int64_t take() { return std::exchange(m_handle, 0); }

private:
    PageObjects& m_objects;
    std::int64_t m_handle;
};

std::int64_t ObjectOf(const ScriptValue& value) { return value.IsObject() ? value.object : 0; }

}  // namespace

WebPage::~WebPage() { m_objects.Release(m_document); }

bool WebPage::Attach(const BrowserPane& pane) { return DocumentFromWindow(FindServerWindow(pane)); }

DocumentWindow WebPage::FindServerWindow(const Unit& parent) {
    return DocumentWindow::Below(parent);
}

bool WebPage::DocumentFromWindow(const DocumentWindow& window) {
    if (window.IsNull()) return false;
    m_objects.Release(m_document);
    m_objects = PageObjects(window.Page());
    m_document = m_objects.Document();
    return m_document != 0;
}

std::int64_t WebPage::FindTextField(int ordinal) {
    Held inputs(m_objects, ObjectOf(m_objects.Call(m_document, "getElementsByTagName",
                                                   {ScriptValue::Text("input")})));
    // The walk over the inputs (length, item(i), type) runs in one call to the page: the page
    // decides how many inputs it has, and each step would otherwise be a wait of its own.
    return m_objects.FindInCollection(inputs.get(), "type", {"text", "password", "file"}, ordinal);
}

bool WebPage::SetTextFieldValue(int ordinal, const std::string& text) {
    Held element(m_objects, FindTextField(ordinal));
    if (element.get() == 0) return false;
    const bool written = m_objects.Put(element.get(), "value", ScriptValue::Text(text));
    FireElementEvent(element.get(), "onkeyup");
    FireElementEvent(element.get(), "onblur");
    return written;
}

void WebPage::FocusTextField(int ordinal) {
    Held element(m_objects, FindTextField(ordinal));
    m_objects.Call(element.get(), "focus");
}

bool WebPage::FireElementEvent(std::int64_t element, const std::string& eventName) {
    ScriptValue handler = m_objects.Get(element, eventName);
    const ScriptValue fired =
        m_objects.Call(element, "FireEvent", {ScriptValue::Text(eventName), handler});
    if (handler.IsObject()) m_objects.Release(handler.object);
    return fired.kind == ScriptValue::Kind::Bool && fired.boolean;
}

void InstallBrowserMouseHook(std::uint32_t& hookThreadId, std::uint32_t& hookHandle) {
    hookThreadId = CurrentThreadId();
    hookHandle = SetMouseHook([](MouseMessage message) {
        return FocusIsBrowserDocument() &&
               (message == MouseMessage::RightUp || message == MouseMessage::ContextMenu);
    });
}

}  // namespace kefan
