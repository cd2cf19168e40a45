#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QMap>
#include <QRect>
#include <QWidget>

// Checks on a real X display with a window manager, driven by xdotool (scripts/check-drag sets
// that up); skipped everywhere else.
inline bool OnXDisplayWithXdotool() {
    return QGuiApplication::platformName() == QStringLiteral("xcb") &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool with the loop still running meanwhile; false when it did not start. What it
// printed goes to `output` when given.
inline bool Xdotool(const QStringList& steps, QString* output = nullptr) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), steps);
    if (!xdotool.waitForStarted()) return false;
    while (xdotool.state() != QProcess::NotRunning) {
        QTest::qWait(20);
    }
    QTest::qWait(300);
    if (output) *output = QString::fromLocal8Bit(xdotool.readAllStandardOutput());
    return true;
}

// A window's place and size on the X screen in device pixels, as the X server has them.
inline QRect XWindowGeometry(WId window) {
    QString shell;
    Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
             QString::number(window)},
            &shell);
    QMap<QString, int> values;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QStringList pair = line.split(QLatin1Char('='));
        if (pair.size() == 2) values[pair[0]] = pair[1].toInt();
    }
    return {values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT"))};
}
