#pragma once

#include <string>

class QWebEngineProfile;

namespace kefan {

// The panes share one browser profile kept on disk, as the system's browser keeps its cache and
// cookies: its cache in the user's cache folder, everything else (cookies included) in the
// user's data folder. Empty when the system names no such folder.
std::string BrowserCacheFolder();
std::string BrowserStorageFolder();

// Empties the browser's HTTP cache: deletes every file below the cache folder, so that the
// engine asks the servers again; the folders stay. Cookies and the rest of the stored data stay.
// What cannot be deleted is skipped.
void ClearBrowserCache();
// The same for a program about to end: the files go now and once more after the engine has
// gone, as the engine writes its cache index while it shuts down.
void ClearBrowserCacheOnTheWayOut();

// Lets the profile go; the toolkit calls it after the last pane is gone. Returns once the
// engine has written the profile's cookies, within a few seconds.
void ReleaseBrowserProfile();
// The toolkit calls it once the browser engine has shut down: the engine writes cache files
// while it goes, and a cache cleared in this run must stay cleared.
void FinishBrowserCacheClearing();

// The profile every pane's page uses, made at the first call.
QWebEngineProfile* BrowserProfile();

}  // namespace kefan
