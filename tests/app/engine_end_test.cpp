// The browser engine's way out, each run in a child process of its own: the toolkit and the
// engine start once per process, and what matters happens while they go.

#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "../support/tempfile.h"
#include "../support/wait.h"
#include "app/startup.h"
#include "platform/browserpane.h"
#include "platform/program.h"
#include "ui/mainwindow.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// In the child: the real main window, a cookie the engine has taken, then the cache clearing a
// played search result starts, and the end right after it. Exit code 0 when the cookie reached
// the disk, 2 when it was lost, 3 when the cookie never arrived.
[[noreturn]] void ClearThenEnd(const fs::path& home) {
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "engine_end_test";
    char* argv[] = {name, nullptr};
    bool added = false;
    std::string storage;
    {
        kefan::Toolkit toolkit(argc, argv);
        kefan::ProgramState state;
        kefan::Program::Instance().RegisterCleanup([&state] { kefan::ReleaseProgramState(state); });
        state.torrentInfo = std::make_unique<kefan::TorrentFileInfo>();
        kefan::MainWindow& window = kefan::LoadMainWindow(state);
        window.onFirstActivation = nullptr;
        auto* view = static_cast<QWebEngineView*>(window.超文本浏览框1.Widget());
        QWebEngineCookieStore* store = view->page()->profile()->cookieStore();
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store,
                         [&added](const QNetworkCookie& cookie) {
                             added = added || cookie.name() == "kefanEndCookie";
                         });
        QNetworkCookie cookie(QByteArrayLiteral("kefanEndCookie"), QByteArrayLiteral("1"));
        cookie.setDomain(QStringLiteral("end.kefan.invalid"));
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        store->setCookie(cookie, QUrl(QStringLiteral("http://end.kefan.invalid/")));
        WaitFor([&added] { return added; });
        storage = kefan::BrowserStorageFolder();
        kefan::ClearBrowserCache();
        kefan::Program::Instance().EndNow(0);
        kefan::Program::Instance().Run();
    }
    const bool kept =
        Read(fs::path(storage) / "Cookies").find("kefanEndCookie") != std::string::npos;
    std::_Exit(!added ? 3 : kept ? 0 : 2);
}

}  // namespace

// The engine's clearing goes on after the call; ended while it runs, the engine finished it
// inside the profile's destruction, on freed settings: a crash, or the newest cookies lost.
TEST(EngineEnd, AClearingBegunJustBeforeTheEndKeepsTheCookieAndEndsCleanly) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const TempDir home;
        EXPECT_EXIT(ClearThenEnd(home.Path()), ::testing::ExitedWithCode(0), "");
    }
}
