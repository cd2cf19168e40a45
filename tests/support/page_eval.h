#pragma once

#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>
#include <optional>

#include "wait.h"

// Evaluates an expression in the page's main world; an invalid value when it does not answer
// within the time.
inline QVariant EvalInPage(QWebEnginePage* page, const QString& expression, int timeoutMs = 5000) {
    // Shared: an answer that comes after the time is up has somewhere to go.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(expression, [result](const QVariant& value) { *result = value; });
    WaitFor([&] { return result->has_value(); }, timeoutMs);
    return result->value_or(QVariant());
}
