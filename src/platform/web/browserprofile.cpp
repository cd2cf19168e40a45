#include "platform/web/browserprofile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>
#include <filesystem>
#include <functional>

#include "platform/web/pagepolicy.h"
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

}  // namespace

QWebEngineProfile* BrowserProfile() {
    QPointer<QWebEngineProfile>& profile = ProfileSlot();
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("kefan"));
        profile->setCachePath(BrowserFolder(QStandardPaths::CacheLocation));
        profile->setPersistentStoragePath(BrowserFolder(QStandardPaths::AppDataLocation));
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        RestrictProfile(*profile);
    }
    return profile;
}

namespace {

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

}  // namespace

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
