#include "platform/browserpane.h"

#include <QUrl>
#include <QWebEngineView>

#include "platform/qtext.h"

namespace kefan {

namespace {

bool& StandIns() {
    static bool standIns = false;
    return standIns;
}

QWidget* MakePaneWidget(QWidget* parent) {
    if (StandIns()) {
        return new QWidget(parent);
    }
    return new QWebEngineView(parent);
}

}  // namespace

namespace {
// Fully decoded form of an address, so that "|" and "%7C" compare equal.
QString Decoded(const QUrl& url) { return QUrl::fromPercentEncoding(url.toEncoded()); }
}  // namespace

void BrowserPane::UseStandIns(bool standIns) { StandIns() = standIns; }

BrowserPane::BrowserPane(QWidget* parent, std::string name)
    : Unit(std::move(name), MakePaneWidget(parent)), m_standIn(StandIns()) {
    if (!m_standIn) {
        auto* view = static_cast<QWebEngineView*>(Widget());
        QObject::connect(view, &QWebEngineView::urlChanged, view, [this](const QUrl& url) {
            const QString reached = Decoded(url);
            if (!m_pending.isNull()) {
                // Keep the text as it was set; the engine may only have escaped it.
                if (reached == m_pending) {
                    m_pending = QString();
                }
                return;
            }
            // The page went somewhere by itself: follow it.
            m_address = FromQString(url.toString());
        });
    }
}

void BrowserPane::SetAddress(const std::string& address) {
    m_address = address;
    if (m_standIn) {
        return;
    }
    // The text goes to the engine as it stands: no encoding or trimming of our own; the URL
    // parser escapes only what cannot travel as is (spaces, non-ASCII).
    const QUrl url(ToQString(address), QUrl::TolerantMode);
    m_pending = Decoded(url);
    static_cast<QWebEngineView*>(Widget())->setUrl(url);
}

}  // namespace kefan
