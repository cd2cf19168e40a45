// Test main for tests that need the toolkit: real widgets on the offscreen platform, browser
// panes as stand-ins unless a test asks for the real engine.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/browserpane.h"
#include "platform/program.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    kefan::Toolkit toolkit(argc, argv);
    kefan::BrowserPane::UseStandIns(true);
    return RUN_ALL_TESTS();
}
