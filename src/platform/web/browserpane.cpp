#include "platform/web/browserpane.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/core/dialogs.h"
#include "platform/core/qtext.h"
#include "platform/web/mousehook.h"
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

void BrowserPane::UseStandIns(bool standIns) { StandIns() = standIns; }

BrowserPane::BrowserPane(QWidget* parent, std::string name)
    : Unit(std::move(name), MakePaneWidget(parent)), m_standIn(StandIns()) {
    if (m_standIn) {
        return;
    }
    auto* view = static_cast<QWebEngineView*>(Widget());
    m_page = new Page(*this, view);
    view->setPage(m_page);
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
                         NewWindowRequested(request.requestedUrl());
                     });
}

BrowserPane::~BrowserPane() {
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

void BrowserPane::ReloadWhenRendererEnds() {
    if (m_watch) m_watch->SetReloadsByItself(true);
}

void BrowserPane::SetTextZoom(int level) {
    m_textZoom = std::clamp(level, 0, 4);
    if (m_page) {
        m_page->setZoomFactor(kZoomFactors[m_textZoom]);
    }
}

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
    bool ran = false;
    bool open = true;
    Dispatch([&] {
        ran = true;
        if (onNewWindowRequested) open = onNewWindowRequested();
    });
    if (ran && open) {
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
