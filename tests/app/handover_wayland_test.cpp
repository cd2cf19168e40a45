// The activation token a launcher gives a copy started later, under a Wayland compositor that
// speaks xdg-activation: the running window comes to the front with it, and without one it
// stays behind the window in front. Runs only there, with a launcher's token at hand
// (scripts/check-wayland sets that up under sway); skipped everywhere else.

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>

#include "../support/handedover_fixture.h"
#include "../support/wait.h"
#include "app/startup.h"
#include "platform/instance/handover.h"
#include "system/files.h"

using namespace kefan;

namespace {

const std::string kLink = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

// The title of the window the compositor has focused; empty when it cannot tell.
QString FocusedTitle(const QJsonObject& node) {
    if (node.value(QStringLiteral("focused")).toBool()) {
        return node.value(QStringLiteral("name")).toString();
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
            const QString found = FocusedTitle(child.toObject());
            if (!found.isEmpty()) return found;
        }
    }
    return {};
}

QString Swaymsg(const QStringList& arguments) {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), arguments);
    swaymsg.waitForFinished(5000);
    return QString::fromUtf8(swaymsg.readAllStandardOutput());
}

QString FocusedTitle() {
    const QString tree = Swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")});
    return FocusedTitle(QJsonDocument::fromJson(tree.toUtf8()).object());
}

// A token as a launcher gets it for the program it starts.
std::string LaunchersToken() {
    QProcess client;
    client.start(QString::fromLocal8Bit(qgetenv("KEFAN_ACTIVATION_TOKEN_CLIENT")), {});
    client.waitForFinished(5000);
    return client.readAllStandardOutput().trimmed().toStdString();
}

class HandedOverOnWayland : public HandedOverTest {
protected:
    void SetUp() override {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
            qEnvironmentVariableIsEmpty("KEFAN_ACTIVATION_TOKEN_CLIENT") ||
            qEnvironmentVariableIsEmpty("SWAYSOCK")) {
            GTEST_SKIP() << "needs sway, and a client that gets activation tokens";
        }
        HandedOverTest::SetUp();
    }
};

TEST_F(HandedOverOnWayland, ALaunchersTokenBringsTheWindowToTheFront) {
    const QString main = window->Widget()->windowTitle();
    ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == main; }, 10000)) << "the window shows";
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(300, 200);
    other.show();
    struct Case {
        const char* name;
        bool token;
        bool comesToFront;
    };
    const std::vector<Case> cases = {
        {"without a token", false, false},
        {"with a launcher's token", true, true},
        {"without a token again", false, false},
        {"with a fresh token", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Swaymsg({QStringLiteral("[title=\"another program\"]"), QStringLiteral("focus")});
        ASSERT_TRUE(WaitFor([&] { return FocusedTitle() == other.windowTitle(); }, 5000));
        ActivationToken token;
        if (c.token) {
            token.wayland = LaunchersToken();
            ASSERT_FALSE(token.wayland.empty());
        }
        ASSERT_TRUE(HandOverAndWait(kLink, token));
        EXPECT_TRUE(WaitFor([&] { return window->地址框.Content() == kLink; }, 2000));
        if (c.comesToFront) {
            EXPECT_TRUE(WaitFor([&] { return FocusedTitle() == main; }, 5000));
        } else {
            // The compositor tells nobody that it keeps the focus where it is: a grace.
            RunEventsFor(500);
            EXPECT_EQ(FocusedTitle(), other.windowTitle());
        }
        window->地址框.SetContent("");
    }
}

}  // namespace
