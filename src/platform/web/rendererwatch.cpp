#include "platform/web/rendererwatch.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <utility>

#include "platform/web/pagepolicy.h"
#include "system/childprocess.h"

namespace kefan {

namespace {

// The limits are the page policy's, read at each use: tests lower them.
RendererLimits Limits() { return CurrentRendererLimits(); }

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

RendererWatch::RendererWatch(QWebEnginePage* page, QWidget* view, std::function<void()> reload)
    : QObject(page),
      m_page(page),
      m_view(view),
      m_reload(std::move(reload)),
      m_memoryTimer(new QTimer(this)),
      m_answerTimer(new QTimer(this)) {
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, this,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                         // A normal end is the engine's own doing: a page given back.
                         if (status != QWebEnginePage::NormalTerminationStatus) RendererEnded();
                     });
    QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] { ShowDeadState(false); });

    m_memoryTimer->setInterval(Limits().memoryCheckMs);
    QObject::connect(m_memoryTimer, &QTimer::timeout, this, [this] { CheckMemory(); });
    m_memoryTimer->start();

    m_answerTimer->setSingleShot(true);
    QObject::connect(m_answerTimer, &QTimer::timeout, this, [this] {
        const std::int64_t pid = std::exchange(m_pingedPid, 0);
        // Gone to another renderer meanwhile: the new page shows, and the engine ends the old
        // one itself once nothing of it is left.
        if (!m_page || m_page->renderProcessPid() != pid) return;
        if (EndDescendantProcess(pid)) m_navigateAgain = true;
    });
}

// The state's button would load through a pane that may be gone.
RendererWatch::~RendererWatch() { delete m_deadState; }

void RendererWatch::ProgramNavigates() {
    if (!m_page || m_pingedPid != 0) return;  // an ask is under way: its limit stands
    const std::int64_t pid = m_page->renderProcessPid();
    if (pid == 0) return;  // no renderer: the navigation starts a fresh one
    m_pingedPid = pid;
    const int ping = ++m_ping;
    // Asked ahead of the navigation, it reaches the page being left. Our own script world: the
    // page cannot answer for itself, but a page whose thread never comes back cannot answer.
    QPointer<RendererWatch> self(this);
    m_page->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                          [self, ping](const QVariant&) {
                              if (self && self->m_ping == ping) {
                                  self->m_pingedPid = 0;
                                  self->m_answerTimer->stop();
                              }
                          });
    m_answerTimer->start(Limits().answerMs);
}

void RendererWatch::RendererEnded() {
    m_pingedPid = 0;
    m_answerTimer->stop();
    // The next navigation starts a fresh renderer; the engine takes it only once it has
    // finished with the one that ended.
    if (std::exchange(m_navigateAgain, false)) {
        QTimer::singleShot(0, this, [this] { m_reload(); });
        return;
    }
    ShowDeadState(true);
    if (m_reloadsByItself &&
        (m_lastReloadByItself < 0 || Now() - m_lastReloadByItself >= Limits().reloadAgainAfterMs)) {
        m_lastReloadByItself = Now();
        QTimer::singleShot(0, this, [this] { m_reload(); });
    }
}

void RendererWatch::CheckMemory() {
    if (!m_page) return;
    const std::int64_t pid = m_page->renderProcessPid();
    if (pid != 0 && ProcessPrivateMemory(pid) > Limits().memoryCeilingBytes) {
        EndDescendantProcess(pid);
    }
}

void RendererWatch::ShowDeadState(bool shown) {
    if (!shown) {
        if (m_deadState) m_deadState->hide();
        return;
    }
    if (!m_deadState) {
        m_deadState = new QWidget(m_view);
        m_deadState->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(m_deadState);
        layout->addStretch();
        auto* text = new QLabel(QStringLiteral("网页已停止运行"), m_deadState);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        auto* again = new QPushButton(QStringLiteral("重新加载"), m_deadState);
        layout->addWidget(again, 0, Qt::AlignHCenter);
        layout->addStretch();
        QObject::connect(again, &QPushButton::clicked, this, [this] { m_reload(); });
        m_view->installEventFilter(this);
    }
    m_deadState->setGeometry(m_view->rect());
    m_deadState->raise();
    m_deadState->show();
}

bool RendererWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::Resize && m_deadState) {
        m_deadState->setGeometry(m_view->rect());
    }
    return false;
}

}  // namespace kefan
