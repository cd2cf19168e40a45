#pragma once

#include "platform/core/unit.h"

namespace kefan {

class MainWindow;

// Compares the server's version text in 版本 with the built-in one, byte for byte. On any
// difference the main window hides and the update prompt asks; Yes runs openUpdaterWindow,
// and either answer closes the main window.
void CheckVersion(MainWindow& window, const Handler& openUpdaterWindow);

}  // namespace kefan
