// Test main for tests whose windows hold browser panes: panes are stand-ins unless a test asks
// for the real engine.

#include "platform/web/browserpane.h"
#include "platform/web/engine.h"
#include "toolkit_test_main.h"

int main(int argc, char** argv) {
    return RunToolkitTests(argc, argv, &kefan::PrepareBrowserEngine,
                           [] { kefan::BrowserPane::UseStandIns(true); });
}
