#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <random>

#include "../support/tempfile.h"
#include "app/startup.h"
#include "platform/dialogs.h"
#include "platform/gbk.h"
#include "platform/qtext.h"
#include "platform/program.h"
#include "ui/mainwindow.h"

// A started main window, as after the creation handler, with its own lock-file folder and
// message boxes answered and recorded instead of shown.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        kefan::SetMessageBoxPresenter([this](const kefan::MessageBoxRequest& request) {
            messages.push_back(request);
            return kefan::MessageAnswer::Ok;
        });
        state.torrentInfo = std::make_unique<kefan::TorrentFileInfo>();
        window = &kefan::LoadMainWindow(state);
    }

    void TearDown() override {
        kefan::Program::Instance().ResetForTests();
        kefan::SetMessageBoxPresenter(nullptr);
    }

    static std::string G(const char* utf8) { return kefan::Utf8ToGbk(utf8); }

    kefan::ProgramState state;
    kefan::MainWindow* window = nullptr;
    std::vector<kefan::MessageBoxRequest> messages;

private:
    TempDir m_runtime;
};
