#include "platform/web/engine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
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
    // Switches given in the environment stand; without them, and without a display, there is
    // no GPU to use.
    std::string flags;
    if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
        flags = given;
    } else if (const char* platform = std::getenv("QT_QPA_PLATFORM");
               platform && std::string_view(platform) == "offscreen") {
        flags = "--disable-gpu";
    }
    // Pages run their scripts in the engine's interpreter only: many of the script engine's
    // exploited faults lie in its compilers, and this engine is supported for trusted content
    // only. WebAssembly goes with them. bench/jitless measured the cost: about 8 % more CPU for
    // an hls.js player of a 1080p stream, no more dropped frames; 10-16 % more CPU for the load
    // of a page heavy with script. Script switches given in the environment stand.
    if (flags.find("--js-flags") == std::string::npos) {
        flags += flags.empty() ? "--js-flags=--jitless" : " --js-flags=--jitless";
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The profile must outlive its pages and go before the browser engine does.
    AtToolkitShutdown(ToolkitStage::BeforeApplicationGoes, [] { ReleaseBrowserProfile(); });
    AtToolkitShutdown(ToolkitStage::AfterApplicationWent, [] { FinishBrowserCacheClearing(); });
}

}  // namespace kefan
