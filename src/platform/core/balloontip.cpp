#include "platform/core/balloontip.h"

#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <regex>

#include "platform/core/qtext.h"

namespace kefan {

namespace {

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

}  // namespace

std::string BalloonMarkupToHtml(const std::string& markup) {
    // GBK is safe to scan byte by byte here: no trail byte is one of < > & ".
    // Only the tags the component knows; anything else is shown as text.
    static const std::regex tag(
        R"(<a\s+msg=("[^"]*"|[^\s>]*)\s*>|</a>|<font\s+size=(\d+)pt\s*>|</font>|<br\s*/?>|</br>)",
        std::regex::icase);
    std::string html = "<div style=\"white-space:pre\">";
    auto begin = std::sregex_iterator(markup.begin(), markup.end(), tag);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        html += Escape(markup.substr(last, static_cast<std::size_t>(m.position()) - last));
        last = static_cast<std::size_t>(m.position() + m.length());
        const std::string whole = m.str();
        if (m[1].matched) {
            std::string msg = m[1].str();
            if (msg.size() >= 2 && msg.front() == '"') msg = msg.substr(1, msg.size() - 2);
            html += "<a style=\"color:#ff9a3c;text-decoration:none\" href=\"msg:" +
                    QByteArray::fromStdString(msg).toPercentEncoding().toStdString() + "\">";
        } else if (m[2].matched) {
            html += "<span style=\"font-size:" + m[2].str() + "pt\">";
        } else if (whole == "</font>") {
            html += "</span>";
        } else if (whole == "</a>" || whole == "</A>") {
            html += "</a>";
        } else {
            html += "<br>";
        }
    }
    html += Escape(markup.substr(last));
    html += "</div>";
    return html;
}

class BalloonTip::View : public QLabel {
public:
    explicit View(BalloonTip& tip)
        : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_tip(tip) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        setAlignment(Qt::AlignCenter);
        setStyleSheet(
            QStringLiteral("QLabel{background:#16324a;color:#e8f1f8;border:1px solid #ff9a3c;"
                           "border-radius:6px;padding:2px 6px;font-family:'Noto Sans CJK SC';}"));
        m_hide.setSingleShot(true);
        QObject::connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
        QObject::connect(this, &QLabel::linkActivated, this, [this](const QString& link) {
            const std::string msg =
                QByteArray::fromPercentEncoding(link.mid(4).toLatin1()).toStdString();
            hide();
            if (m_tip.onLinkClicked) Dispatch([&] { m_tip.onLinkClicked(msg); });
        });
    }
    void Present(int x, int y, const QString& html) {
        m_entered = false;
        setText(html);
        adjustSize();
        move(x, y);
        show();
        raise();
        m_hide.start(kShownMs);
    }

protected:
    void enterEvent(QEnterEvent* event) override {
        m_entered = true;
        m_hide.stop();
        QLabel::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        if (m_entered) hide();
        QLabel::leaveEvent(event);
    }

private:
    BalloonTip& m_tip;
    QTimer m_hide;
    bool m_entered = false;
};

BalloonTip::BalloonTip(std::string name) : Unit(std::move(name)) {}

BalloonTip::~BalloonTip() { delete m_view.data(); }

void BalloonTip::ShowTip(int x, int y, const std::string& markup, int /*icon*/) {
    if (!m_view) m_view = new View(*this);
    m_view->Present(x, y, ToQString(BalloonMarkupToHtml(markup)));
}

void BalloonTip::ShowTipBelow(const Unit& unit, const std::string& markup) {
    QWidget* widget = unit.Widget();
    if (widget == nullptr) return;
    if (!m_view) m_view = new View(*this);
    m_view->winId();
    if (QWindow* tip = m_view->windowHandle()) {
        tip->setTransientParent(widget->window()->windowHandle());
    }
    const QString html = ToQString(BalloonMarkupToHtml(markup));
    m_view->setText(html);
    m_view->adjustSize();
    // Within the window's width: a Wayland client cannot know where the screen ends, but its
    // window is on it.
    const QWidget* window = widget->window();
    const int windowLeft = window->mapToGlobal(QPoint(0, 0)).x();
    const QPoint below = widget->mapToGlobal(QPoint(0, widget->height() + 2));
    const int windowRight = windowLeft + window->width();
    const int x = std::max(windowLeft, std::min(below.x(), windowRight - m_view->width()));
    m_view->Present(x, below.y(), html);
}

void BalloonTip::HideTip() {
    if (m_view) m_view->hide();
}

bool BalloonTip::TipVisible() const { return m_view && m_view->isVisible(); }

QWidget* BalloonTip::TipWidget() const { return m_view; }

void MousePosition(int& x, int& y) {
    const QPoint at = QCursor::pos();
    x = at.x();
    y = at.y();
}

}  // namespace kefan
