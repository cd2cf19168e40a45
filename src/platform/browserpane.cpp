#include "platform/browserpane.h"

#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <filesystem>

#include "platform/qtext.h"

namespace kefan {

namespace {

namespace fs = std::filesystem;

QString BrowserFolder(QStandardPaths::StandardLocation where) {
    const QString base = QStandardPaths::writableLocation(where);
    return base.isEmpty() ? QString() : base + QStringLiteral("/browser");
}

// The engine writes its cache index back while it shuts down; a cache folder cleared during this
// run is cleared once more after the engine has gone.
std::string& FolderToClearAtExit() {
    static std::string folder;
    return folder;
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

// Deletes the files below folder, and the folders they leave empty; never follows a link out of
// it. Errors are skipped.
void DeleteFilesBelow(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        const fs::path entry = it->path();
        if (fs::symlink_status(entry, ignored).type() == fs::file_type::directory) {
            DeleteFilesBelow(entry);
            fs::remove(entry, ignored);  // only when now empty
        } else {
            fs::remove(entry, ignored);
        }
    }
}

bool& StandIns() {
    static bool standIns = false;
    return standIns;
}

QWidget* MakePaneWidget(QWidget* parent) {
    if (StandIns()) {
        return new QWidget(parent);
    }
    auto* view = new QWebEngineView(parent);
    view->setPage(new QWebEnginePage(Profile(), view));
    return view;
}

}  // namespace

namespace {
// Fully decoded form of an address, so that "|" and "%7C" compare equal.
QString Decoded(const QUrl& url) { return QUrl::fromPercentEncoding(url.toEncoded()); }
}  // namespace

void BrowserPane::UseStandIns(bool standIns) { StandIns() = standIns; }

BrowserPane::BrowserPane(QWidget* parent, std::string name)
    : Unit(std::move(name), MakePaneWidget(parent)), m_standIn(StandIns()) {
    if (!m_standIn) {
        auto* view = static_cast<QWebEngineView*>(Widget());
        QObject::connect(view, &QWebEngineView::urlChanged, view, [this](const QUrl& url) {
            const QString reached = Decoded(url);
            if (!m_pending.isNull()) {
                // Keep the text as it was set; the engine may only have escaped it.
                if (reached == m_pending) {
                    m_pending = QString();
                }
                return;
            }
            // The page went somewhere by itself: follow it.
            m_address = FromQString(url.toString());
        });
    }
}

void BrowserPane::SetAddress(const std::string& address) {
    m_address = address;
    if (m_standIn) {
        return;
    }
    // The text goes to the engine as it stands: no encoding or trimming of our own; the URL
    // parser escapes only what cannot travel as is (spaces, non-ASCII).
    const QUrl url(ToQString(address), QUrl::TolerantMode);
    m_pending = Decoded(url);
    static_cast<QWebEngineView*>(Widget())->setUrl(url);
}

std::string BrowserCacheFolder() {
    return QFile::encodeName(BrowserFolder(QStandardPaths::CacheLocation)).toStdString();
}

std::string BrowserStorageFolder() {
    return QFile::encodeName(BrowserFolder(QStandardPaths::AppDataLocation)).toStdString();
}

void ClearBrowserCache() {
    const std::string folder = BrowserCacheFolder();
    if (QWebEngineProfile* profile = ProfileSlot()) {
        profile->clearHttpCache();
        FolderToClearAtExit() = folder;
    }
    // An empty name would mean the current folder.
    if (!folder.empty()) {
        DeleteFilesBelow(folder);
    }
}

void ReleaseBrowserProfile() { delete ProfileSlot().data(); }

void FinishBrowserCacheClearing() {
    std::string folder;
    folder.swap(FolderToClearAtExit());
    if (!folder.empty()) {
        DeleteFilesBelow(folder);
    }
}

}  // namespace kefan
