#pragma once

// The common main of the tests that run on the toolkit: real widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/core/program.h"
#include "tempfile.h"

// before runs ahead of the toolkit, after once it stands.
inline int RunToolkitTests(int argc, char** argv, void (*before)(), void (*after)()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Whatever keeps files under the user's folders (the browser profile's cache and cookies)
    // keeps them in a folder of this run.
    const TempDir home;
    setenv("XDG_CACHE_HOME", (home.Path() / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    // The offscreen platform's own screen (800 x 600) is smaller than the main window, which
    // would be drawn smaller on it; the tests' screen is a common desk screen where it fits.
    if (const char* platform = getenv("QT_QPA_PLATFORM");
        platform && std::string_view(platform) == "offscreen") {
        const std::string config = (home.Path() / "screen.json").string();
        std::ofstream(config) << R"({"screens": [{"name": "desk", "x": 0, "y": 0,
            "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (before) before();
    kefan::Toolkit toolkit(argc, argv);
    if (after) after();
    return RUN_ALL_TESTS();
}
