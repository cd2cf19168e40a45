// The startup id a desktop gives a copy started later, on a real X display with a window manager:
// the running window comes to the front carrying that copy's id, where the window manager reads
// it. Runs only there (scripts/check-drag sets it up); skipped everywhere else.

#include <QProcess>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "../support/handedover_fixture.h"
#include "../support/x11.h"
#include "app/startup.h"
#include "platform/instance/handover.h"
#include "system/files.h"

using namespace kefan;

namespace {

const std::string kLink = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

class HandedOverOnX11 : public HandedOverTest {
protected:
    void SetUp() override {
        if (!OnXDisplayWithXdotool()) {
            GTEST_SKIP() << "needs an X display with a window manager, and xdotool";
        }
        HandedOverTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntilPlaced(window->Widget()));
    }
    // The window's _NET_STARTUP_ID as the X server has it; empty without one.
    static std::string StartupIdOf(WId window) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                              QStringLiteral("_NET_STARTUP_ID")});
        xprop.waitForFinished(5000);
        const QByteArray out = xprop.readAllStandardOutput();
        const int open = out.indexOf('"');
        const int close = out.lastIndexOf('"');
        return open >= 0 && close > open ? out.mid(open + 1, close - open - 1).toStdString() : "";
    }
};

TEST_F(HandedOverOnX11, TheWindowComesToTheFrontWithTheLaterCopysStartupId) {
    QWidget other;
    other.setGeometry(100, 100, 300, 200);
    other.show();
    struct Case {
        const char* name;
        ActivationToken token;
        std::string id;  // the window's afterwards
    };
    const std::vector<Case> cases = {
        {"no token", {}, ""},
        {"a startup id",
         {"", "launcher-1-host-kefan-0_TIME1000"},
         "launcher-1-host-kefan-0_TIME1000"},
        {"a Wayland token only: the id stays",
         {"wayland-token", ""},
         "launcher-1-host-kefan-0_TIME1000"},
        {"the next startup id",
         {"", "launcher-2-host-kefan-1_TIME2000"},
         "launcher-2-host-kefan-1_TIME2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        other.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return other.isActiveWindow(); }, 5000));
        ASSERT_TRUE(HandOverAndWait(kLink, c.token));
        EXPECT_TRUE(WaitFor([&] { return window->Widget()->isActiveWindow(); }, 5000));
        EXPECT_TRUE(WaitFor([&] { return StartupIdOf(window->Widget()->winId()) == c.id; }, 5000));
        EXPECT_EQ(StartupIdOf(window->Widget()->winId()), c.id);
    }
}

}  // namespace
