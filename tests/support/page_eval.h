#pragma once

#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include "wait.h"

// Evaluates an expression in the page's main world; an invalid value when it does not answer
// within the time.
inline QVariant EvalInPage(QWebEnginePage* page, const QString& expression, int timeoutMs = 5000) {
    QVariant result;
    bool done = false;
    page->runJavaScript(expression, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    WaitFor([&] { return done; }, timeoutMs);
    return result;
}
