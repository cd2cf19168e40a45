// Test main for tests that need the toolkit: real widgets on the offscreen platform, browser
// panes as stand-ins unless a test asks for the real engine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/browserpane.h"
#include "platform/program.h"
#include "tempfile.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The browser profile keeps its cache and cookies on disk: in a folder of this run, not in
    // the user's.
    const TempDir home;
    setenv("XDG_CACHE_HOME", (home.Path() / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    kefan::Toolkit toolkit(argc, argv);
    kefan::BrowserPane::UseStandIns(true);
    return RUN_ALL_TESTS();
}
