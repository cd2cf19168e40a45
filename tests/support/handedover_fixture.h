#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config_server.h"
#include "mainwindow_fixture.h"
#include "platform/instance/handover.h"
#include "system/files.h"
#include "wait.h"

// A configured main window that holds the hand-over channel, and a later copy's send as a
// thread of its own, so that the window's loop runs while it waits for the receipt. Fixtures
// skip before calling SetUp where their desktop is missing.
class HandedOverTest : public MainWindowTest {
protected:
    void SetUp() override {
        setenv("KEFAN_CONFIG_SERVER_HOST", server.Host().c_str(), 1);
        server.Set("/cvp/xpjk.txt", {"http://parse.example/ck/?url="});
        server.Set("/cvp/fuwuqi.txt", {G("开启")});
        server.Set("/cvp/bbh.txt", {G("版本号:1.0.28")});
        server.Set("/cvp/gg.txt", {G("欢迎使用")});
        server.Set("/cvp/sj.txt", {G("修复若干问题")});
        MainWindowTest::SetUp();
        ASSERT_TRUE(state.handover && state.handover->Listening());
        kefan::MainWindowFirstActivated(*window, state);
    }
    void TearDown() override {
        for (auto& thread : senders) thread.join();
        MainWindowTest::TearDown();
    }
    // True once the running window has taken it.
    bool HandOverAndWait(const std::string& argument, const kefan::ActivationToken& token) {
        auto done = std::make_shared<std::atomic<int>>(-1);
        const std::string scope = kefan::InstanceLockPath();
        senders.emplace_back([done, scope, argument, token] {
            *done = kefan::SendHandover(scope, {argument, token}) == kefan::Handed::Taken ? 1 : 0;
        });
        WaitFor([&] { return *done >= 0; }, 10000);
        return *done == 1;
    }

    ConfigServer server;
    std::vector<std::thread> senders;
};
