#include "platform/web/browserpane.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/core/dialogs.h"
#include "platform/core/qtext.h"
#include "platform/web/mousehook.h"
#include "platform/web/pageclock.h"
#include "platform/web/rendererwatch.h"
#include "system/files.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

QString BrowserFolder(QStandardPaths::StandardLocation where) {
    const QString base = QStandardPaths::writableLocation(where);
    return base.isEmpty() ? QString() : base + QStringLiteral("/browser");
}

// The engine writes its cache index back while it shuts down; a cache cleared on the way out is
// cleared once more after the engine has gone.
std::string& FolderToClearAtExit() {
    static std::string folder;
    return folder;
}

// The engine closes the profile's cookie database within moments of the profile's end; longer
// only on a machine under heavy load.
constexpr int kCookieStoreClosingMs = 5000;

// Runs this thread's events while the condition holds, at most ms.
void RunEventsWhile(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    // Wakes the loop now and then, for a condition that changes on other threads.
    QTimer tick;
    tick.start(10);
    while (condition() && !timer.hasExpired(ms)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// The program's resources are the program's: only a page of its own may load from them. The
// page runtime goes into pages as script text, not by address.
class OwnResources : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QLatin1String own("qrc");
        if (info.requestUrl().scheme() == own && info.initiator().scheme() != own) {
            info.block(true);
        }
    }
};

QPointer<QWebEngineProfile>& ProfileSlot() {
    static QPointer<QWebEngineProfile> profile;
    return profile;
}

QWebEngineProfile* Profile() {
    QPointer<QWebEngineProfile>& profile = ProfileSlot();
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("kefan"));
        profile->setCachePath(BrowserFolder(QStandardPaths::CacheLocation));
        profile->setPersistentStoragePath(BrowserFolder(QStandardPaths::AppDataLocation));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        profile->setUrlRequestInterceptor(new OwnResources(profile));
        // A link of a scheme the engine cannot open (a share, a mail, another program's) would
        // otherwise go to that program at any click in the page.
        profile->settings()->setUnknownUrlSchemePolicy(
            QWebEngineSettings::DisallowUnknownUrlSchemes);
    }
    return profile;
}

// Deletes the files below folder and keeps the folders, which a running engine still writes
// into; a link is removed, never followed out of it. Errors are skipped.
void DeleteFilesBelow(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const fs::path entry = it->path();
        if (fs::symlink_status(entry, ignored).type() == fs::file_type::directory) {
            DeleteFilesBelow(entry);
        } else {
            fs::remove(entry, ignored);
        }
    }
}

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

// What a page may hand to the default browser: a web address of no more than a few kilobytes
// (longer ones are no address a user follows), one a second at most for the whole program.
constexpr qsizetype kOutsideAddressBytes = 4096;
constexpr qint64 kOutsideOpeningIntervalMs = 1000;

bool MayOpenOutside(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.toEncoded().size() <= kOutsideAddressBytes;
}

// A page asking faster than the interval loses the asks in between.
bool TakeOutsideOpening() {
    static std::optional<std::int64_t> last;
    const std::int64_t now = PageClockMs();
    if (last && now - *last <= kOutsideOpeningIntervalMs) return false;
    last = now;
    return true;
}

// The engine's question before it leaves a page that asks to be kept ("beforeunload").
const QString& LeaveQuestion() {
    static const QString text = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return text;
}

// The engine zooms whole pages; its factors for the five text sizes, in even steps around 1.
constexpr double kZoomFactors[] = {0.7, 0.85, 1.0, 1.15, 1.3};

}  // namespace

// Answers the engine's questions for its pane: which navigations go ahead, and, while the pane
// is silent, the page's dialogs.
class BrowserPane::Page : public QWebEnginePage {
public:
    Page(BrowserPane& owner, QObject* parent) : QWebEnginePage(Profile(), parent), pane(&owner) {}

    BrowserPane* pane;  // null once the pane is going

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return pane == nullptr ||
               pane->AcceptNavigation(url, type == NavigationTypeTyped, isMainFrame);
    }
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        if (!Silent()) QWebEnginePage::javaScriptAlert(origin, text);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        // The program's own navigations go where they are sent, whatever the page says.
        if (pane && !pane->m_requestStarted && text == LeaveQuestion()) return true;
        return Silent() ? false : QWebEnginePage::javaScriptConfirm(origin, text);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value,
                          QString* result) override {
        return Silent() ? false : QWebEnginePage::javaScriptPrompt(origin, text, value, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& text,
                                  int line, const QString& source) override {
        if (!Silent()) QWebEnginePage::javaScriptConsoleMessage(level, text, line, source);
    }

private:
    bool Silent() const { return pane == nullptr || pane->m_silent; }
};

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
    // Nothing a page asks for is granted, and nothing is left unanswered: a page waiting for
    // an answer would wait for ever. Full screen takes a road of its own.
    QObject::connect(m_page, &QWebEnginePage::featurePermissionRequested, m_page,
                     [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                         m_page->setFeaturePermission(origin, feature,
                                                      QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(m_page, &QWebEnginePage::registerProtocolHandlerRequested, m_page,
                     [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    QObject::connect(m_page, &QWebEnginePage::fileSystemAccessRequested, m_page,
                     [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    QObject::connect(m_page, &QWebEnginePage::quotaRequested, m_page,
                     [](QWebEngineQuotaRequest request) { request.reject(); });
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
    if (!m_page) return;
    QWebEngineSettings* settings = m_page->settings();
    // Left unset, the engine follows a policy of its own whatever the setting reads; only a
    // value set is ours.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !m_playsVideo);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, m_playsVideo);
}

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

std::string BrowserCacheFolder() {
    return QFile::encodeName(BrowserFolder(QStandardPaths::CacheLocation)).toStdString();
}

std::string BrowserStorageFolder() {
    return QFile::encodeName(BrowserFolder(QStandardPaths::AppDataLocation)).toStdString();
}

// Not the engine's own clearing: that goes on after the call and ends by replacing the
// profile's network context, which leaves the page load that follows a clearing waiting without
// end, and, still under way when the program ends, runs into the profile's destruction. Without
// its files the engine finds nothing in its cache and asks the server again.
void ClearBrowserCache() {
    const std::string folder = BrowserCacheFolder();
    // An empty name would mean the current folder.
    if (!folder.empty()) {
        DeleteFilesBelow(folder);
    }
}

void ClearBrowserCacheOnTheWayOut() {
    ClearBrowserCache();
    if (ProfileSlot()) FolderToClearAtExit() = BrowserCacheFolder();
}

void ReleaseBrowserProfile() {
    QWebEngineProfile* profile = ProfileSlot();
    if (profile == nullptr) return;
    const std::string cookies = BrowserStorageFolder() + "/Cookies";
    delete profile;
    // The engine writes the newest cookies when it closes the profile's cookie database, on
    // its own threads, as this one runs its events; ended before, they are lost. The windows
    // have gone by now: nothing waits on screen.
    RunEventsWhile([&cookies] { return FileHeldOpen(cookies); }, kCookieStoreClosingMs);
}

void FinishBrowserCacheClearing() {
    std::string folder;
    folder.swap(FolderToClearAtExit());
    if (!folder.empty()) {
        DeleteFilesBelow(folder);
    }
}

}  // namespace kefan
