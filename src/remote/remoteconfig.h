#pragma once

#include <string>

#include "platform/core/unit.h"
#include "platform/net/httpread.h"

namespace kefan {

class MainWindow;

// Reads the five configuration files from the configuration server into their units, checks
// the server switch and silences the browser's navigation click. Runs once, from the main
// window's first activation. openUpdaterWindow opens the update window when the user accepts
// an update. A close of the window while the files are read ends the reads, and the switch is
// not checked: nothing is said.
void LoadRemoteConfiguration(MainWindow& window, const Handler& openUpdaterWindow);

// Off (anything but exactly "开启"): tells the user and closes the main window, which ends
// the program. On: the version check.
void CheckServerSwitch(MainWindow& window, const Handler& openUpdaterWindow);

// "http://" + the configuration server + path.
std::string ConfigServerUrl(const std::string& path);

// The body of an HTTP read as the program takes it: GBK text up to its first zero byte. Reads
// that follow each other may share a budget.
std::string ReadServerText(const std::string& url, const ReadBudget* budget = nullptr);

// The failure message (GBK), support group number included.
std::string ServerFailureText();

}  // namespace kefan
