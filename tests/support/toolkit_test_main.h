#pragma once

// The common main of the tests that run on the toolkit: real widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <cstdlib>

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
    ::testing::InitGoogleTest(&argc, argv);
    if (before) before();
    kefan::Toolkit toolkit(argc, argv);
    if (after) after();
    return RUN_ALL_TESTS();
}
