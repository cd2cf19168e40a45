#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

class QTimer;
class QWebEnginePage;
class QWidget;

namespace kefan {

// Keeps a pane's page from holding the pane for good through its renderer process: a renderer
// that does not answer when the program navigates is ended, one past the memory ceiling is
// ended, and a pane whose renderer has ended shows a state of our own with a way to load again.
class RendererWatch : public QObject {
public:
    // reload loads the pane's address again; view is the widget the page is shown in.
    RendererWatch(QWebEnginePage* page, QWidget* view, std::function<void()> reload);
    ~RendererWatch() override;

    // The program is about to navigate the page. The page shown is asked for an answer; when
    // none has come within the limit and the same renderer still shows it, that renderer is
    // ended and the navigation goes again in a fresh one.
    void ProgramNavigates();
    // After its renderer ended the pane loads again by itself, once: the next time only a
    // while later, so that a page that ends its renderer each time it loads is not loaded for
    // ever.
    void SetReloadsByItself(bool reloads) { m_reloadsByItself = reloads; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RendererEnded();
    void CheckMemory();
    void ShowDeadState(bool shown);

    QPointer<QWebEnginePage> m_page;
    QWidget* m_view;
    std::function<void()> m_reload;
    QPointer<QWidget> m_deadState;  // made when first needed
    QTimer* m_memoryTimer;
    QTimer* m_answerTimer;
    std::int64_t m_pingedPid = 0;  // the renderer asked, while its answer is awaited
    int m_ping = 0;                // counts the asks, so that a late answer is known as such
    bool m_navigateAgain = false;  // the renderer was ended for a navigation of the program
    bool m_reloadsByItself = false;
    qint64 m_lastReloadByItself = -1;  // ms since the epoch
};

}  // namespace kefan
