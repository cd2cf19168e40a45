#pragma once

#include <QString>
#include <string>

#include "platform/unit.h"

namespace kefan {

// Embedded browser pane. Setting the address navigates at once; reading it gives the address
// of the page shown (the last one set, or where the page went by itself).
class BrowserPane : public Unit {
public:
    BrowserPane(QWidget* parent, std::string name);

    const std::string& Address() const { return m_address; }
    void SetAddress(const std::string& address);

    // Tests that need no page build panes without a browser engine behind them.
    static void UseStandIns(bool standIns);
    bool IsStandIn() const { return m_standIn; }

private:
    std::string m_address;
    // The address last set, until the engine reports reaching it: reports about earlier
    // navigations that arrive in between are stale and must not overwrite it.
    QString m_pending;
    bool m_standIn;
};

// The panes share one browser profile kept on disk, as the system's browser keeps its cache and
// cookies: its cache in the user's cache folder, everything else (cookies included) in the
// user's data folder. Empty when the system names no such folder.
std::string BrowserCacheFolder();
std::string BrowserStorageFolder();

// Empties the browser's HTTP cache and deletes every file below the cache folder. Cookies and
// the rest of the stored data stay. What cannot be deleted is skipped.
void ClearBrowserCache();

// Lets the profile go; the toolkit calls it after the last pane is gone.
void ReleaseBrowserProfile();
// The toolkit calls it once the browser engine has shut down: the engine writes cache files
// while it goes, and a cache cleared in this run must stay cleared.
void FinishBrowserCacheClearing();

}  // namespace kefan
