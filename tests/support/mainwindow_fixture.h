#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "../support/tempfile.h"
#include "app/startup.h"
#include "platform/core/dialogs.h"
#include "platform/core/program.h"
#include "platform/core/qtext.h"
#include "platform/instance/handover.h"
#include "system/gbk.h"
#include "torrent/torrentfileinfo.h"
#include "ui/mainwindow.h"

// A started main window, as after the creation handler, with its own lock-file and
// configuration folders, message boxes answered and recorded instead of shown, and its clean-up
// routine counted. The remote
// configuration runs at first activation only for tests that set runRemoteConfiguration.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        kefan::SetMessageBoxPresenter([this](const kefan::MessageBoxRequest& request) {
            messages.push_back(request);
            return kefan::MessageAnswer::Ok;
        });
        LoadWindow();
    }

    // Starts again with a fresh program and main window, as a new run would. The old run's
    // lock file is let go first, or the new window would find a running instance.
    void ReloadMainWindow() {
        kefan::Program::Instance().ResetForTests();
        if (state.lockFile > 0) ::close(state.lockFile);
        state = kefan::ProgramState{};
        LoadWindow();
    }

    void TearDown() override {
        kefan::Program::Instance().ResetForTests();
        if (state.lockFile > 0) ::close(state.lockFile);
        kefan::SetMessageBoxPresenter(nullptr);
    }

    void LoadWindow() {
        cleanups = 0;
        kefan::Program::Instance().RegisterCleanup([this] { ++cleanups; });
        state.torrentInfo = std::make_unique<kefan::TorrentFileInfo>();
        window = &kefan::LoadMainWindow(state);
        if (!runRemoteConfiguration) window->onFirstActivation = nullptr;
    }

    static std::string G(const char* utf8) { return kefan::Utf8ToGbk(utf8); }

    kefan::ProgramState state;
    kefan::MainWindow* window = nullptr;
    std::vector<kefan::MessageBoxRequest> messages;
    bool runRemoteConfiguration = false;
    int cleanups = 0;  // runs of the clean-up routine since the window was loaded

private:
    TempDir m_runtime;
    TempDir m_config;
};
