#pragma once

#include <QWebEnginePage>

#include "platform/web/browserpane.h"
#include "platform/web/browserprofile.h"
#include "platform/web/pagepolicy.h"

namespace kefan {

// Answers the engine's questions for its pane: which navigations go ahead, and, while the pane
// is silent, the page's dialogs.
class BrowserPane::Page : public QWebEnginePage {
public:
    Page(BrowserPane& owner, QObject* parent)
        : QWebEnginePage(BrowserProfile(), parent), pane(&owner) {}

    BrowserPane* pane;  // null once the pane is going

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return pane == nullptr ||
               pane->AcceptNavigation(url, type == NavigationTypeTyped, isMainFrame);
    }
    void javaScriptAlert(const QUrl& origin, const QString& text) override {
        if (!Silent()) QWebEnginePage::javaScriptAlert(origin, text);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
        // The program's own navigations go where they are sent, whatever the page says.
        if (pane && !pane->m_requestStarted && text == LeaveQuestion()) return true;
        return Silent() ? false : QWebEnginePage::javaScriptConfirm(origin, text);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& value,
                          QString* result) override {
        return Silent() ? false : QWebEnginePage::javaScriptPrompt(origin, text, value, result);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& text,
                                  int line, const QString& source) override {
        if (!Silent()) QWebEnginePage::javaScriptConsoleMessage(level, text, line, source);
    }

private:
    bool Silent() const { return pane == nullptr || pane->m_silent; }
};

}  // namespace kefan
