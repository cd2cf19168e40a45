#include "platform/core/droptarget.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include "platform/core/qtext.h"

namespace kefan {

namespace {

// Paths (or addresses), alone when there is one, each followed by "\r\n" when there are more.
std::string JoinDropped(const QStringList& items) {
    if (items.size() == 1) {
        return FromQString(items.front());
    }
    std::string text;
    for (const QString& item : items) {
        text += FromQString(item) + "\r\n";
    }
    return text;
}

QStringList LocalFiles(const QMimeData& data) {
    QStringList files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) files << QDir::toNativeSeparators(url.toLocalFile());
    }
    return files;
}

QStringList Links(const QMimeData& data) {
    QStringList links;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) links << url.toString();
    }
    return links;
}

}  // namespace

// Sees the drag events of the drop window and of its top-level window. The top-level window gets
// them first and would hand them to the unit under the mouse, passing over a drop window that
// lets the mouse through.
class DropTarget::Filter : public QObject {
public:
    explicit Filter(DropTarget& target) : m_target(target) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
            return false;
        }
        QWidget* window = m_target.m_dropWindow;
        if (window == nullptr || !window->isVisible()) {
            return false;
        }
        auto* drag = static_cast<QDropEvent*>(event);
        QPoint at = drag->position().toPoint();
        if (watched == window->window()->windowHandle()) {
            at = window->mapFrom(window->window(), at);
        } else if (watched != window) {
            return false;
        }
        if (!window->rect().contains(at)) {
            return false;
        }
        const bool taken = type == QEvent::Drop ? m_target.Drop(*drag->mimeData())
                                                : m_target.Accepts(*drag->mimeData());
        if (taken) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }

private:
    DropTarget& m_target;
};

DropTarget::DropTarget(std::string name) : Unit(std::move(name)) {}

DropTarget::~DropTarget() = default;

void DropTarget::RegisterDropWindow(const Unit& window) {
    if (m_dropWindow || window.Widget() == nullptr) {
        return;
    }
    m_dropWindow = window.Widget();
    // Marks the top-level window as a place the system may drop on.
    m_dropWindow->setAcceptDrops(true);
    m_filter = std::make_unique<Filter>(*this);
}

bool DropTarget::Registered() const { return !m_dropWindow.isNull(); }

bool DropTarget::Accepts(const QMimeData& data) const {
    return (m_acceptFiles && !LocalFiles(data).isEmpty()) ||
           (m_acceptLinks && !Links(data).isEmpty()) || (m_acceptHtml && data.hasHtml()) ||
           (m_acceptText && data.hasText());
}

bool DropTarget::Drop(const QMimeData& data) {
    const TextHandler* handler = nullptr;
    std::string text;
    if (m_acceptFiles && !LocalFiles(data).isEmpty()) {
        handler = &onFilesDropped;
        text = JoinDropped(LocalFiles(data));
    } else if (m_acceptLinks && !Links(data).isEmpty()) {
        handler = &onLinksDropped;
        text = JoinDropped(Links(data));
    } else if (m_acceptHtml && data.hasHtml()) {
        handler = &onHtmlDropped;
        text = FromQString(data.html());
    } else if (m_acceptText && data.hasText()) {
        handler = &onTextDropped;
        text = FromQString(data.text());
    } else {
        return false;
    }
    if (*handler) {
        Dispatch([&] { (*handler)(text); });
    }
    return true;
}

}  // namespace kefan
