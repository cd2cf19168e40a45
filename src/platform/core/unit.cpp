#include "platform/core/unit.h"

#include <QFont>
#include <QGuiApplication>
#include <QWidget>

#include "platform/core/program.h"

namespace kefan {

namespace {
int g_handlerDepth = 0;
}  // namespace

void Dispatch(const Handler& handler) {
    if (handler && !Program::Instance().Ending()) {
        ++g_handlerDepth;
        struct Leave {
            ~Leave() { --g_handlerDepth; }
        } leave;
        handler();
    }
}

bool HandlerRunning() { return g_handlerDepth > 0; }

WaitCursor::WaitCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_shown = true;
    }
}

WaitCursor::~WaitCursor() {
    if (m_shown) QGuiApplication::restoreOverrideCursor();
}

bool WaitCursor::Shown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

Unit::Unit(std::string name, QWidget* widget) : m_name(std::move(name)), m_widget(widget) {
    if (m_widget) {
        m_widget->setObjectName(QString::fromStdString(m_name));
        // A unit without a cursor of its own would inherit the window's, and a sizing cursor
        // set over the window's edge would then show over the whole window.
        if (!m_widget->testAttribute(Qt::WA_SetCursor)) {
            m_widget->setCursor(Qt::ArrowCursor);
        }
    }
}

Unit::Unit(std::string name) : m_name(std::move(name)) {}

Unit::~Unit() { delete m_widget.data(); }

QWidget* Unit::Widget() const { return m_widget; }

QRect Unit::Placement() const { return m_widget ? m_widget->geometry() : QRect(); }

void Unit::Place(const QRect& rect) {
    if (m_widget) m_widget->setGeometry(rect);
}

int Unit::Left() const { return Placement().x(); }
int Unit::Top() const { return Placement().y(); }
int Unit::Width() const { return Placement().width(); }
int Unit::Height() const { return Placement().height(); }

void Unit::SetLeft(int left) { SetGeometry(left, Top(), Width(), Height()); }
void Unit::SetTop(int top) { SetGeometry(Left(), top, Width(), Height()); }
void Unit::SetWidth(int width) { SetGeometry(Left(), Top(), width, Height()); }
void Unit::SetHeight(int height) { SetGeometry(Left(), Top(), Width(), height); }

void Unit::SetFocus() {
    if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
}

bool Unit::HasFocus() const { return m_widget && m_widget->hasFocus(); }

void Unit::SetAccessibleName(const std::string& name) {
    if (m_widget) m_widget->setAccessibleName(QString::fromStdString(name));
}

void Unit::SetToolTip(const std::string& tip) {
    if (m_widget) m_widget->setToolTip(QString::fromStdString(tip));
}

void Unit::SetGeometry(int left, int top, int width, int height) {
    Place(QRect(left, top, std::max(0, width), std::max(0, height)));
}

bool Unit::Visible() const { return m_widget && !m_widget->isHidden(); }

void Unit::SetVisible(bool visible) {
    if (m_widget) {
        m_widget->setVisible(visible);
    }
}

void Unit::SetEnabled(bool enabled) {
    if (m_widget) {
        m_widget->setEnabled(enabled);
    }
}

void Unit::Repaint() {
    if (m_widget && m_widget->isVisible()) {
        m_widget->repaint();
    }
}

void Unit::KeepLiveInWaits() {
    if (m_widget) kefan::KeepLiveInWaits(m_widget);
}

void MarkDragSurface(QWidget* widget) { widget->setProperty("kefanDragSurface", true); }

bool IsDragSurface(const QWidget* widget) { return widget->property("kefanDragSurface").toBool(); }

void ApplyLook(QWidget* widget, const FontSpec& font, const Rgb* text, const Rgb* background) {
    if (!font.family.empty() || font.pixelSize > 0) {
        QFont f = widget->font();
        if (!font.family.empty()) {
            f.setFamily(QString::fromStdString(font.family));
        }
        if (font.pixelSize > 0) {
            f.setPixelSize(font.pixelSize);
        }
        f.setBold(font.bold);
        widget->setFont(f);
    }
    QPalette palette = widget->palette();
    if (text) {
        const QColor colour(text->r, text->g, text->b);
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        palette.setColor(QPalette::ButtonText, colour);
    }
    if (background) {
        const QColor colour(background->r, background->g, background->b);
        palette.setColor(QPalette::Window, colour);
        palette.setColor(QPalette::Base, colour);
    }
    widget->setPalette(palette);
}

}  // namespace kefan
