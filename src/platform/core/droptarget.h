#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "platform/core/unit.h"

class QMimeData;
class QWidget;

namespace kefan {

// Drop target component: takes what is dropped on its drop window, a unit's window. Four
// switches, all off at first, choose what it accepts; each kind raises its own event with one
// text (GBK). While the drop window is visible, drops over it reach the target even where the
// window lets the mouse through to what lies beneath; while it is hidden, drops go to the unit
// under the mouse as usual.
class DropTarget : public Unit {
public:
    explicit DropTarget(std::string name);
    ~DropTarget() override;

    // The first call makes the unit's window the drop window; later calls do nothing.
    void RegisterDropWindow(const Unit& window);
    bool Registered() const;

    bool AcceptText() const { return m_acceptText; }
    void SetAcceptText(bool on) { m_acceptText = on; }
    bool AcceptHtml() const { return m_acceptHtml; }
    void SetAcceptHtml(bool on) { m_acceptHtml = on; }
    bool AcceptLinks() const { return m_acceptLinks; }
    void SetAcceptLinks(bool on) { m_acceptLinks = on; }
    bool AcceptFiles() const { return m_acceptFiles; }
    void SetAcceptFiles(bool on) { m_acceptFiles = on; }

    using TextHandler = std::function<void(const std::string& text)>;
    // The full path of the dropped file; for several files, every path followed by "\r\n".
    TextHandler onFilesDropped;
    TextHandler onTextDropped;
    TextHandler onHtmlDropped;
    // The addresses of the dropped links, each followed by "\r\n" when there are several.
    TextHandler onLinksDropped;

    // What a drop of this data does, as the drag-and-drop loop delivers it: true when a
    // switched-on kind took it.
    bool Drop(const QMimeData& data);
    bool Accepts(const QMimeData& data) const;

private:
    class Filter;
    QPointer<QWidget> m_dropWindow;
    std::unique_ptr<Filter> m_filter;
    bool m_acceptText = false;
    bool m_acceptHtml = false;
    bool m_acceptLinks = false;
    bool m_acceptFiles = false;
};

}  // namespace kefan
