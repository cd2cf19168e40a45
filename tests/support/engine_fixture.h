#pragma once

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mainwindow_fixture.h"
#include "page_eval.h"
#include "platform/core/dialogs.h"
#include "platform/web/browserpane.h"
#include "wait.h"

// A loopback server of small pages that records every request: path and query as they
// arrived.
class PageServer {
public:
    PageServer() { m_port = m_server.listen(QHostAddress::LocalHost); }

    // Serves body inside a bare page at path (a route: "/ck/" also answers "/ck/?url=...").
    void Page(const std::string& path, const std::string& body) {
        m_server.route(QString::fromStdString(path), [this,
                                                      body](const QHttpServerRequest& request) {
            m_targets.push_back(
                request.url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
            return QString::fromStdString("<html><body style=\"margin:0\">" + body +
                                          "</body></html>");
        });
    }
    // Serves bytes of the given content type at path, as they are.
    void File(const std::string& path, const QByteArray& bytes, const QByteArray& type) {
        m_server.route(QString::fromStdString(path),
                       [bytes, type] { return QHttpServerResponse(type, bytes); });
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Url(const std::string& target) const { return "http://" + Host() + target; }
    int Count(const std::string& target) const {
        return static_cast<int>(std::count(m_targets.begin(), m_targets.end(), target));
    }
    bool Saw(const std::string& target) const { return Count(target) > 0; }
    std::string All() const {
        std::string all;
        for (const auto& t : m_targets) all += t + "\n";
        return all;
    }

private:
    QHttpServer m_server;
    std::vector<std::string> m_targets;
    int m_port = 0;
};

// A main window whose panes run the real engine against one loopback server (every pane's host
// points at it), with addresses handed to the default browser recorded instead of opened.
class EngineWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        for (const char* setting : {"KEFAN_PARSING_SERVICE_HOST", "KEFAN_PORTAL_HOST",
                                    "KEFAN_BT_SEARCH_HOST", "KEFAN_MAKER_WEB_HOST"}) {
            setenv(setting, server.Host().c_str(), 1);
        }
        kefan::BrowserPane::UseStandIns(false);
        kefan::SetAddressOpener([this](const std::string& address) { opened.push_back(address); });
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        kefan::SetAddressOpener(nullptr);
        kefan::BrowserPane::UseStandIns(true);
    }

    // Until a page has first painted, the engine holds back its commits and drops every
    // press and key that comes in meanwhile (moves still go through, so a hover works): on a
    // busy machine that holding lasts well past the load's end.
    static bool Painted(kefan::BrowserPane& pane) {
        auto* view = qobject_cast<QWebEngineView*>(pane.Widget());
        return view != nullptr && WaitFor([&] {
                   return EvalInPage(view->page(),
                                     QStringLiteral("performance.getEntriesByName("
                                                    "'first-contentful-paint').length > 0"),
                                     1000)
                       .toBool();
               });
    }

    // Keeps moving the mouse about a point of the pane until the condition holds, on a page that
    // has painted, so that a click may follow. The page may not be laid out yet when its load
    // finishes, and the engine ignores a move to where the mouse already is, so each try moves
    // a pixel.
    static bool HoverUntil(kefan::BrowserPane& pane, QPoint at, const std::function<bool()>& done) {
        if (!Painted(pane)) return false;
        int tries = 0;
        return WaitFor([&] {
            if (QWidget* surface = pane.Widget()->focusProxy()) {
                QTest::mouseMove(surface, at + QPoint(++tries % 2, 0));
            }
            return done();
        });
    }

    PageServer server;
    std::vector<std::string> opened;
};
