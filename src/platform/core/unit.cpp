#include "platform/core/unit.h"

#include <QFont>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/program.h"
#include "platform/core/qtext.h"

namespace kefan {

namespace {
int g_handlerDepth = 0;

constexpr char kScaleProperty[] = "kefanScale";
constexpr char kFontPixelsProperty[] = "kefanFontPixels";

// Every unit with a widget, to find those of a window whose factor changes.
std::vector<Unit*>& UnitsWithWidgets() {
    static std::vector<Unit*> units;
    return units;
}

int ScaledCoordinate(int design, double factor) {
    return static_cast<int>(std::lround(design * factor));
}

void ScaleFont(QWidget* widget, double factor) {
    const int pixels = widget->property(kFontPixelsProperty).toInt();
    if (pixels <= 0) return;
    QFont font = widget->font();
    font.setPixelSize(std::max(1, ScaledCoordinate(pixels, factor)));
    widget->setFont(font);
}

}  // namespace

double ScaleFactor(const QWidget* widget) {
    if (widget == nullptr) return 1.0;
    const QVariant factor = widget->window()->property(kScaleProperty);
    return factor.isValid() ? factor.toDouble() : 1.0;
}

QRect ScaledRect(const QRect& design, double factor) {
    if (factor == 1.0) return design;
    const int left = ScaledCoordinate(design.x(), factor);
    const int top = ScaledCoordinate(design.y(), factor);
    return {left, top, ScaledCoordinate(design.x() + design.width(), factor) - left,
            ScaledCoordinate(design.y() + design.height(), factor) - top};
}

QRect DesignRect(const QRect& scaled, double factor) {
    return factor == 1.0 ? scaled : ScaledRect(scaled, 1.0 / factor);
}

int DesignCoordinate(int scaled, double factor) {
    return factor == 1.0 ? scaled : static_cast<int>(std::floor((scaled + 0.5) / factor));
}

void ScaleUnits(QWidget* top, double factor) {
    // Their design places are read at the old factor and given again at the new one.
    std::vector<std::pair<Unit*, QRect>> units;
    for (Unit* unit : UnitsWithWidgets()) {
        if (QWidget* host = unit->Host(); host && host->window() == top) {
            units.emplace_back(unit, unit->DesignPlacement());
        }
    }
    top->setProperty(kScaleProperty, factor);
    for (const auto& [unit, design] : units) unit->Scale(design);
    top->update();
}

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
        UnitsWithWidgets().push_back(this);
        m_widget->setObjectName(QString::fromStdString(m_name));
        // A unit without a cursor of its own would inherit the window's, and a sizing cursor
        // set over the window's edge would then show over the whole window.
        if (!m_widget->testAttribute(Qt::WA_SetCursor)) {
            m_widget->setCursor(Qt::ArrowCursor);
        }
    }
}

Unit::Unit(std::string name) : m_name(std::move(name)) {}

Unit::~Unit() {
    std::erase(UnitsWithWidgets(), this);
    delete m_widget.data();
}

QWidget* Unit::Widget() const { return m_widget; }

QWidget* Unit::Host() const { return m_widget; }

QRect Unit::Placement() const { return m_widget ? m_widget->geometry() : QRect(); }

void Unit::Place(const QRect& rect) {
    if (m_widget) m_widget->setGeometry(rect);
}

QRect Unit::DesignPlacement() const {
    const QRect placed = Placement();
    const double factor = ScaleFactor(Host());
    if (m_placed && placed == ScaledRect(m_design, factor)) return m_design;
    return DesignRect(placed, factor);
}

void Unit::Scale(const QRect& design) {
    const double factor = ScaleFactor(Host());
    m_design = design;
    m_placed = true;
    Place(ScaledRect(design, factor));
    if (m_widget) ScaleFont(m_widget, factor);
    ScaleChanged();
    if (m_widget) m_widget->update();
}

int Unit::Left() const { return DesignPlacement().x(); }
int Unit::Top() const { return DesignPlacement().y(); }
int Unit::Width() const { return DesignPlacement().width(); }
int Unit::Height() const { return DesignPlacement().height(); }

void Unit::SetLeft(int left) { SetGeometry(left, Top(), Width(), Height()); }
void Unit::SetTop(int top) { SetGeometry(Left(), top, Width(), Height()); }
void Unit::SetWidth(int width) { SetGeometry(Left(), Top(), width, Height()); }
void Unit::SetHeight(int height) { SetGeometry(Left(), Top(), Width(), height); }

std::string Unit::ToolTip() const { return m_widget ? FromQString(m_widget->toolTip()) : ""; }

void Unit::SetToolTip(const std::string& text) {
    if (m_widget) m_widget->setToolTip(ToQString(text));
}

void Unit::SetFocus() {
    if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
}

bool Unit::HasFocus() const { return m_widget && m_widget->hasFocus(); }

void Unit::SetAccessibleName(const std::string& name) {
    if (m_widget) m_widget->setAccessibleName(QString::fromStdString(name));
}

void Unit::SetGeometry(int left, int top, int width, int height) {
    m_design = QRect(left, top, std::max(0, width), std::max(0, height));
    m_placed = true;
    Place(ScaledRect(m_design, ScaleFactor(Host())));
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
            widget->setProperty(kFontPixelsProperty, font.pixelSize);
            f.setPixelSize(std::max(1, ScaledCoordinate(font.pixelSize, ScaleFactor(widget))));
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
