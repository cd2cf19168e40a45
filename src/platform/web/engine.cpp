#include "platform/web/engine.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/program.h"
#include "platform/web/browserpane.h"

namespace kefan {

namespace {

// The pages we show keep a few tens of MiB in their script heap (a video player keeps its media
// buffers outside it): a page past this is runaway. Half the ceiling on a renderer's memory.
constexpr int kScriptHeapMiB = 512;

}  // namespace

void PrepareBrowserEngine() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // The browser engine refuses to start as root with its sandbox on; a root session has no
    // user to separate from anyway.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // Pages run their scripts in the engine's interpreter only: many of the script engine's
    // exploited faults lie in its compilers, and this engine is supported for trusted content
    // only. WebAssembly goes with them. bench/jitless measured the cost: about 8 % more CPU for
    // an hls.js player of a 1080p stream, no more dropped frames; 10-16 % more CPU for the load
    // of a page heavy with script. And a ceiling on each renderer's script heap: past it the
    // renderer ends at once, where its memory as a whole is only looked at now and then.
    // Flags already set in the environment come after ours and win. The engine splits the
    // variable at blanks outside quotes: both script flags go in one quoted value.
    std::string flags =
        "--js-flags=\"--jitless --max-old-space-size=" + std::to_string(kScriptHeapMiB) + "\"";
    // Without a display there is no GPU to use.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string_view(platform) == "offscreen") {
        flags += " --disable-gpu";
    }
    if (const char* set = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) {
        flags = flags + " " + set;
    }
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The profile must outlive its pages and go before the browser engine does.
    AtToolkitShutdown(ToolkitStage::BeforeApplicationGoes, [] { ReleaseBrowserProfile(); });
    AtToolkitShutdown(ToolkitStage::AfterApplicationWent, [] { FinishBrowserCacheClearing(); });
}

}  // namespace kefan
