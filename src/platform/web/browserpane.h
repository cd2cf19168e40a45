#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/unit.h"
#include "platform/web/browserprofile.h"
#include "platform/web/pagepolicy.h"

class QTimer;
class QUrl;
class QWebEngineFullScreenRequest;

namespace kefan {

class RendererWatch;

// Embedded browser pane. Setting the address navigates at once; reading it gives the address
// of the navigation whose event is being handled, otherwise the pane's current location: the
// address last set, or where the page went by itself since (a link, a redirect, a script).
// Events are raised on the user-interface thread.
class BrowserPane : public Unit {
public:
    BrowserPane(QWidget* parent, std::string name);
    ~BrowserPane() override;

    // What a window design gives a pane at creation.
    struct Design {
        std::string address;  // navigated at creation when not empty
        int textZoom = 2;
        bool offline = false;
        bool silent = false;
    };
    void ApplyDesign(const Design& design);

    const std::string& Address() const;
    void SetAddress(const std::string& address);

    // The browser's five text sizes, 0 (smallest) to 4 (largest), 2 the normal size. Values
    // outside are clamped.
    int TextZoom() const { return m_textZoom; }
    void SetTextZoom(int level);
    // The engine has no offline switch; the pane keeps the setting and loads as every pane
    // does, through the shared disk cache (fresh entries come from the cache without a request,
    // stale ones are revalidated).
    bool Offline() const { return m_offline; }
    void SetOffline(bool offline) { m_offline = offline; }
    // While on, pages show no dialogs: script alerts, confirmations and prompts are answered
    // as if dismissed, and script errors are dropped.
    bool Silent() const { return m_silent; }
    void SetSilent(bool silent) { m_silent = silent; }

    // The address of the link under the mouse, empty when it is over no link.
    const std::string& StatusText() const { return m_statusText; }

    Handler onDownloadComplete;
    Handler onStatusTextChanged;
    // Raised only for a new window the user asked for in the page (a click, a key), never for
    // one a page asks for by itself. True hands its address to the user's default browser, if
    // the pane is on screen and the address is a web address of a few kilobytes at most, and
    // no address went there in the last second; false, or no handler, opens nothing. The pane
    // itself never opens windows.
    std::function<bool()> onNewWindowRequested;

    // For a pane that is never shown: afterMs after its page has loaded, unless another load
    // began meanwhile, the page gives back its renderer process. The pane keeps its address;
    // shown, it would load the page again. A pane on screen keeps its page running.
    void ReleaseRendererWhenLoaded(int afterMs);

    // A pane that plays videos the user asked for outside its page. Its page may start
    // playback with sound without a gesture in the page, and may take the screen at the user's
    // request in the page (a player's full-screen button): the pane's view alone then fills the
    // screen its window is on, until Escape, the page's own exit or the page going elsewhere,
    // and the window is found as it was left. Every other pane needs a gesture in its page for
    // sound and never goes full screen.
    void SetPlaysVideo(bool playsVideo);
    bool PlaysVideo() const { return m_playsVideo; }
    // Whether the pane's page fills the screen now.
    bool FullScreen() const { return m_screenKeeper != nullptr; }
    // A page whose renderer process ended (it crashed, ran out of memory, or was ended for not
    // answering or for its memory) leaves the pane showing so, with a button that loads the
    // address again. With this on, the pane also loads it again by itself, once: a renderer
    // that ends again soon after stays ended until the user asks.
    void ReloadWhenRendererEnds();

    // Tests that need no page build panes without a browser engine behind them.
    static void UseStandIns(bool standIns);
    bool IsStandIn() const { return m_standIn; }
    // The factor the engine scales the page by (0 for a stand-in).
    double EngineZoomFactor() const;
    // The factor the pane gives its page: its text size's, times the window's when the window is
    // drawn smaller than its design.
    double PageZoom() const;

protected:
    void ScaleChanged() override;

private:
    class Page;
    void Navigate();
    bool AcceptNavigation(const QUrl& url, bool typed, bool mainFrame);
    void UrlChanged(const QUrl& url);
    void LoadEnded(const QUrl& url);
    void NewWindowRequested(const QUrl& url);
    void ApplyPlaybackSettings();
    void FullScreenRequested(QWebEngineFullScreenRequest& request);
    void EnterFullScreen();
    void LeaveFullScreen();

    std::string m_address;
    std::string m_eventAddress;  // while a navigation event is being handled
    bool m_inEvent = false;
    std::string m_statusText;
    int m_textZoom = 2;
    bool m_offline = false;
    bool m_silent = false;
    bool m_standIn;
    Page* m_page = nullptr;

    // Our own navigation, the last address set, until the engine begins it. The engine may run
    // an earlier load later than a newer one (it defers loads with a fragment while the view has
    // no size), and it reports the new address at once inside the call that sets it, so neither
    // the order of its loads nor its address reports can be trusted until then.
    QString m_requested;
    bool m_requestStarted = true;
    int m_reissues = 0;
    // A navigation the page began by itself, followed when the engine reports reaching it.
    QString m_following;
    bool m_settingUrl = false;
    QTimer* m_releaseTimer = nullptr;  // runs from the end of a load until the release

    bool m_playsVideo = false;
    class ScreenKeeper;
    ScreenKeeper* m_screenKeeper = nullptr;  // while full screen
    RendererWatch* m_watch = nullptr;
};

}  // namespace kefan
