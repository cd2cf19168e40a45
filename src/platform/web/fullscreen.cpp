// A pane's page over the whole screen.

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWidget>

#include "platform/web/browserpane.h"
#include "platform/web/panepage.h"

namespace kefan {

// A pane's view alone over its whole window while the window fills its screen. The page keeps
// its view, so the keyboard and the document access find it where they did; the window keeps
// its own state (on top, its view) and its units stay where they are under the view: the
// resizes to the screen and back do not reach the window. Escape is ours meanwhile, or the page
// would take it as a plain key and keep the screen.
class BrowserPane::ScreenKeeper : public QObject {
public:
    ScreenKeeper(QWidget* view, QWebEnginePage* page)
        : QObject(view->window()),
          m_view(view),
          m_top(view->window()),
          m_parent(view->parentWidget()),
          m_place(view->geometry()),
          m_windowPlace(m_top->geometry()),
          m_windowState(m_top->windowState()),
          m_focus(QApplication::focusWidget()),
          m_page(page) {
        // Widgets stack in the order of their parent's children: the one after it lies on top.
        const QObjectList& siblings = m_parent->children();
        for (qsizetype i = siblings.indexOf(view) + 1; i < siblings.size(); ++i) {
            if (auto* sibling = qobject_cast<QWidget*>(siblings[i])) {
                m_above = sibling;
                break;
            }
        }
        m_top->installEventFilter(this);
        m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_top);
        QObject::connect(m_escape, &QShortcut::activated, this, [this] {
            // The page leaves as after its own exit; the pane then brings the window back.
            if (m_page) m_page->triggerAction(QWebEnginePage::ExitFullScreen);
        });
        m_view->setParent(m_top);
        m_view->setGeometry(m_top->rect());
        m_view->show();
        m_view->raise();
        m_view->setFocus(Qt::OtherFocusReason);
        // The screen the window is on.
        m_top->setWindowState(m_windowState | Qt::WindowFullScreen);
    }

    // Back as it was. The keeper goes once the window has its size back.
    void Leave() {
        m_leaving = true;
        delete m_escape.data();
        if (!m_top) {
            deleteLater();
            return;
        }
        m_top->setWindowState(m_windowState);
        m_top->setGeometry(m_windowPlace);
        if (m_view && m_parent) {
            m_view->setParent(m_parent);
            m_view->setGeometry(m_place);
            if (m_above) {
                m_view->stackUnder(m_above);
            } else {
                m_view->raise();
            }
            m_view->show();
        }
        m_top->activateWindow();
        if (m_focus && m_focus->window() == m_top) {
            m_focus->setFocus(Qt::OtherFocusReason);
        } else if (m_view) {
            m_view->setFocus(Qt::OtherFocusReason);
        }
        if (m_top->size() == m_windowPlace.size() && !m_top->isFullScreen()) deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_top) return false;
        // Out of full screen by the window manager's hand: the page leaves as well.
        if (event->type() == QEvent::WindowStateChange && !m_leaving && !m_top->isFullScreen()) {
            if (m_page) m_page->triggerAction(QWebEnginePage::ExitFullScreen);
            return false;
        }
        if (event->type() != QEvent::Resize) return false;
        if (!m_leaving) {
            if (m_view) m_view->setGeometry(m_top->rect());
            return true;
        }
        // The window manager's answer to the way back; any other size is the user's.
        const bool back = static_cast<QResizeEvent*>(event)->size() == m_windowPlace.size();
        m_top->removeEventFilter(this);
        deleteLater();
        return back;
    }

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_top;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_above;
    const QRect m_place;
    const QRect m_windowPlace;
    const Qt::WindowStates m_windowState;
    QPointer<QWidget> m_focus;
    QPointer<QWebEnginePage> m_page;
    QPointer<QShortcut> m_escape;
    bool m_leaving = false;
};

void BrowserPane::FullScreenRequested(QWebEngineFullScreenRequest& request) {
    if (!request.toggleOn()) {
        request.accept();
        LeaveFullScreen();
        return;
    }
    // A pane off screen has nothing the user is watching.
    if (!m_playsVideo || !Widget()->isVisible()) {
        request.reject();
        return;
    }
    request.accept();
    EnterFullScreen();
}

void BrowserPane::EnterFullScreen() {
    if (m_screenKeeper) return;
    m_screenKeeper = new ScreenKeeper(Widget(), m_page);
}

void BrowserPane::LeaveFullScreen() {
    if (!m_screenKeeper) return;
    ScreenKeeper* keeper = m_screenKeeper;
    m_screenKeeper = nullptr;
    keeper->Leave();
}

}  // namespace kefan
