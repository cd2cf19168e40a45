#pragma once

#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <string>

#include "wait.h"

// Checks on a real X display with a window manager, driven by xdotool (scripts/check-drag sets
// that up); skipped everywhere else.
inline bool OnXDisplayWithXdotool() {
    return QGuiApplication::platformName() == QStringLiteral("xcb") &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool with the loop still running meanwhile; false when it did not start. What it
// printed goes to `output` when given. What it set off may still be on its way: callers wait
// for the effect they expect.
inline bool Xdotool(const QStringList& steps, QString* output = nullptr) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), steps);
    if (!xdotool.waitForStarted()) return false;
    while (xdotool.state() != QProcess::NotRunning) {
        QTest::qWait(20);
    }
    if (output) *output = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    return true;
}

// The window manager's view of a window's state (xprop's line for _NET_WM_STATE).
inline std::string NetWmState(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished();
    return xprop.readAllStandardOutput().toStdString();
}

// A window's place and size on the X screen in device pixels, as the X server has them.
inline QRect XWindowGeometry(WId window) {
    QString shell;
    Xdotool(
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)},
        &shell);
    QMap<QString, int> values;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QStringList pair = line.split(QLatin1Char('='));
        if (pair.size() == 2) values[pair[0]] = pair[1].toInt();
    }
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}

// Whether the window manager has taken the window on: it sets WM_STATE on the windows it manages.
inline bool ManagedByTheWindowManager(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    xprop.waitForFinished(5000);
    return xprop.readAllStandardOutput().contains("window state: Normal");
}

// The window's own area on the X screen in device pixels, frame not included (xdotool's
// geometry of a framed window is off by the frame).
inline QRect XClientGeometry(WId window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    xwininfo.waitForFinished(5000);
    QMap<QString, int> values;
    for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0) {
            values[QString::fromLatin1(line.left(colon).trimmed())] =
                line.mid(colon + 1).trimmed().toInt();
        }
    }
    return {values.value(QStringLiteral("Absolute upper-left X")),
            values.value(QStringLiteral("Absolute upper-left Y")),
            values.value(QStringLiteral("Width")), values.value(QStringLiteral("Height"))};
}

// Waits until the window manager has placed a shown window: it manages the window, and where
// the X server has the window is where the program believes it to be (in device pixels, to
// within the rounding of the scale factor). False when that does not come within ms.
inline bool WaitUntilPlaced(const QWidget* top, int ms = 10000) {
    return WaitFor(
        [top] {
            if (!ManagedByTheWindowManager(top->winId())) return false;
            const double scale = top->devicePixelRatioF();
            const QRect own = top->geometry();
            const QRect x = XClientGeometry(top->winId());
            const auto near = [scale](int device, int logical) {
                return std::abs(device - logical * scale) <= scale;
            };
            return near(x.x(), own.x()) && near(x.y(), own.y()) && near(x.width(), own.width()) &&
                   near(x.height(), own.height());
        },
        ms);
}
