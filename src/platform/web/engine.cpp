#include "platform/web/engine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string_view>

#include "platform/core/program.h"
#include "platform/web/browserpane.h"

namespace kefan {

void PrepareBrowserEngine() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // The browser engine refuses to start as root with its sandbox on; a root session has no
    // user to separate from anyway.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // Without a display there is no GPU to use.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string_view(platform) == "offscreen") {
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The profile must outlive its pages and go before the browser engine does.
    AtToolkitShutdown(ToolkitStage::BeforeApplicationGoes, [] { ReleaseBrowserProfile(); });
    AtToolkitShutdown(ToolkitStage::AfterApplicationWent, [] { FinishBrowserCacheClearing(); });
}

}  // namespace kefan
