#include "platform/web/browserpane.h"

#include <QContextMenuEvent>
#include <QTimer>
#include <QUrl>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>

#include "platform/core/dialogs.h"
#include "platform/core/qtext.h"
#include "platform/web/mousehook.h"
#include "platform/web/panepage.h"
#include "platform/web/rendererwatch.h"

namespace kefan {

namespace {

bool& StandIns() {
    static bool standIns = false;
    return standIns;
}

// The engine asks for its context menu by calling the view directly, past every event filter,
// so the view puts that request to the program's mouse hooks itself.
class PaneView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (MouseHooksSwallow(MouseMessage::ContextMenu)) return;
        QWebEngineView::contextMenuEvent(event);
    }
};

QWidget* MakePaneWidget(QWidget* parent) {
    if (StandIns()) {
        return new QWidget(parent);
    }
    return new PaneView(parent);
}

// Fully decoded form of an address, so that "|" and "%7C" compare equal.
QString Decoded(const QUrl& url) { return QUrl::fromPercentEncoding(url.toEncoded()); }

// The text goes to the engine as it stands: no encoding or trimming of our own; the URL parser
// escapes only what cannot travel as is (spaces, non-ASCII).
QUrl PaneUrl(const std::string& address) { return QUrl(ToQString(address), QUrl::TolerantMode); }

bool SameDocument(const QUrl& a, const QUrl& b) {
    return Decoded(a.adjusted(QUrl::RemoveFragment)) == Decoded(b.adjusted(QUrl::RemoveFragment));
}

// The engine zooms whole pages; its factors for the five text sizes, in even steps around 1.
constexpr double kZoomFactors[] = {0.7, 0.85, 1.0, 1.15, 1.3};

}  // namespace

void BrowserPane::UseStandIns(bool standIns) { StandIns() = standIns; }

BrowserPane::BrowserPane(QWidget* parent, std::string name)
    : Unit(std::move(name), MakePaneWidget(parent)), m_standIn(StandIns()) {
    if (m_standIn) {
        return;
    }
    auto* view = static_cast<QWebEngineView*>(Widget());
    m_page = new Page(*this, view);
    view->setPage(m_page);
    ApplyPlaybackSettings();
    QObject::connect(m_page, &QWebEnginePage::fullScreenRequested, m_page,
                     [this](QWebEngineFullScreenRequest request) { FullScreenRequested(request); });
    // A page whose renderer has gone cannot answer an exit any more.
    QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_page,
                     [this] { LeaveFullScreen(); });
    m_watch = new RendererWatch(m_page, view, [this] { SetAddress(std::string(m_address)); });
    QObject::connect(m_page, &QWebEnginePage::urlChanged, m_page,
                     [this](const QUrl& url) { UrlChanged(url); });
    QObject::connect(
        m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo& info) {
            const bool started = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
            if (m_releaseTimer) {
                if (started) {
                    m_releaseTimer->stop();
                } else {
                    m_releaseTimer->start();
                }
            }
            if (!started) {
                LoadEnded(info.url());
            } else if (Decoded(info.url()) == m_requested) {
                // Schemes the engine hands elsewhere ask no navigation question.
                m_requestStarted = true;
            }
        });
    QObject::connect(m_page, &QWebEnginePage::linkHovered, m_page, [this](const QString& link) {
        // The engine hands the link over decoded for display ("%20" as a space); the page
        // wrote it encoded, and the handlers play it as written.
        const QUrl url(link, QUrl::TolerantMode);
        m_statusText = FromQString(
            url.isValid() ? url.toString(QUrl::EncodeSpaces | QUrl::EncodeUnicode) : link);
        Dispatch(onStatusTextChanged);
    });
    // Left unhandled, a request opens nothing: the page's view creates no windows.
    QObject::connect(m_page, &QWebEnginePage::newWindowRequested, m_page,
                     [this](QWebEngineNewWindowRequest& request) {
                         if (request.isUserInitiated()) NewWindowRequested(request.requestedUrl());
                     });
    RefuseRequests(*m_page);
}

BrowserPane::~BrowserPane() {
    // The view goes back to its place, to go with its parent.
    LeaveFullScreen();
    if (m_page) {
        QObject::disconnect(m_page, nullptr, nullptr, nullptr);
        m_page->pane = nullptr;
        delete m_watch;
    }
}

void BrowserPane::ApplyDesign(const Design& design) {
    SetTextZoom(design.textZoom);
    SetOffline(design.offline);
    SetSilent(design.silent);
    if (!design.address.empty()) {
        SetAddress(design.address);
    }
}

void BrowserPane::ReleaseRendererWhenLoaded(int afterMs) {
    if (!m_page || m_releaseTimer) return;
    m_releaseTimer = new QTimer(m_page);
    m_releaseTimer->setSingleShot(true);
    m_releaseTimer->setInterval(afterMs);
    QObject::connect(m_releaseTimer, &QTimer::timeout, m_page, [this] {
        // The engine refuses it for a page on screen.
        if (!m_page->isVisible() &&
            m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active) {
            m_page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
        }
    });
}

void BrowserPane::SetPlaysVideo(bool playsVideo) {
    m_playsVideo = playsVideo;
    ApplyPlaybackSettings();
    if (!playsVideo && m_page) m_page->triggerAction(QWebEnginePage::ExitFullScreen);
}

void BrowserPane::ApplyPlaybackSettings() {
    if (m_page) ApplyPlaybackPolicy(*m_page->settings(), m_playsVideo);
}

void BrowserPane::ReloadWhenRendererEnds() {
    if (m_watch) m_watch->SetReloadsByItself(true);
}

void BrowserPane::SetTextZoom(int level) {
    m_textZoom = std::clamp(level, 0, 4);
    if (m_page) {
        m_page->setZoomFactor(PageZoom());
    }
}

double BrowserPane::PageZoom() const { return kZoomFactors[m_textZoom] * ScaleFactor(Widget()); }

void BrowserPane::ScaleChanged() { SetTextZoom(m_textZoom); }

double BrowserPane::EngineZoomFactor() const { return m_page ? m_page->zoomFactor() : 0.0; }

const std::string& BrowserPane::Address() const { return m_inEvent ? m_eventAddress : m_address; }

void BrowserPane::SetAddress(const std::string& address) {
    m_address = address;
    m_inEvent = false;
    if (m_standIn) {
        return;
    }
    const QUrl url = PaneUrl(address);
    const QUrl shown = m_page->url();
    m_requested = Decoded(url);
    m_following = QString();
    m_reissues = 0;
    // A new fragment in the page shown moves within it: the engine reports no load for that.
    m_requestStarted = url.hasFragment() && !shown.isEmpty() && SameDocument(shown, url) &&
                       Decoded(shown) != m_requested;
    m_watch->ProgramNavigates();
    Navigate();
}

void BrowserPane::Navigate() {
    m_settingUrl = true;
    m_page->setUrl(PaneUrl(m_address));
    m_settingUrl = false;
}

bool BrowserPane::AcceptNavigation(const QUrl& url, bool typed, bool mainFrame) {
    if (!mainFrame) {
        return true;
    }
    if (typed) {
        // Only SetAddress loads by address.
        if (Decoded(url) == m_requested) {
            m_requestStarted = true;
            return true;
        }
        // An earlier address, deferred by the engine, overtook the last one; the last one may
        // then never start, so it goes again.
        if (!m_requestStarted && m_reissues < 3) {
            ++m_reissues;
            QTimer::singleShot(0, m_page, [this] {
                if (!m_requestStarted) Navigate();
            });
        }
        return false;
    }
    if (m_requestStarted) {
        // The page goes somewhere by itself: a link, a redirect, a script.
        m_following = Decoded(url);
    }
    return true;
}

void BrowserPane::UrlChanged(const QUrl& url) {
    // The engine echoes the address inside the call that sets it, and until it begins our load
    // its reports are about the page being left.
    if (m_settingUrl || !m_requestStarted) {
        return;
    }
    const QString reached = Decoded(url);
    const QUrl current = PaneUrl(m_address);
    if (reached == Decoded(current)) {
        return;  // keep the text as it was set; the engine may only have escaped it
    }
    if ((!m_following.isNull() && reached == m_following) || SameDocument(url, current)) {
        m_address = FromQString(url.toString());
        m_following = QString();
    }
    // Anything else is the engine showing the earlier page again after a load that did not
    // commit (a scheme it cannot open, a download): the pane stays where it was sent.
}

void BrowserPane::LoadEnded(const QUrl& url) {
    m_eventAddress = FromQString(url.toString());
    m_inEvent = true;
    Dispatch(onDownloadComplete);
    m_inEvent = false;
}

void BrowserPane::NewWindowRequested(const QUrl& url) {
    bool open = false;
    Dispatch([&] {
        if (onNewWindowRequested) open = onNewWindowRequested();
    });
    // A pane never shown has no user to click in it.
    if (open && Widget()->isVisible() && MayOpenOutside(url) && TakeOutsideOpening()) {
        OpenAddress(FromQString(url.toString()));
    }
}

}  // namespace kefan
