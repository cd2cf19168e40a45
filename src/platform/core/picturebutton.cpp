#include <QAccessible>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "platform/core/buttonaccess.h"
#include "platform/core/focusring.h"
#include "platform/core/imagepaint.h"
#include "platform/core/units.h"

namespace kefan {

class PictureButton::View : public QWidget {
public:
    View(PictureButton& button, QWidget* parent) : QWidget(parent), m_button(button) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Tab reaches the button; a click leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setProperty(kMark, true);
    }

    static constexpr const char* kMark = "kefanPictureButton";

    ImageBytes normal, hover, pressed, checked;
    bool isHovered = false;
    bool isPressed = false;

    bool IsToggle() const { return !checked.isEmpty(); }
    bool Checked() const { return IsToggle() && normal == checked; }

    // From a screen reader: after the request has been answered, since the handler may wait.
    void PressLater() {
        QTimer::singleShot(0, this, [this] { Dispatch(m_button.onClicked); });
    }

    static QAccessibleInterface* Accessible(const QString&, QObject* object);

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ImageBytes* image = &normal;
        if (isPressed && isHovered && !pressed.isEmpty()) {
            image = &pressed;
        } else if (isHovered && !hover.isEmpty()) {
            image = &hover;
        }
        PaintImageAtOwnSize(painter, rect(), *image, ScaleFactor(this));
        if (hasFocus() && KeyboardMoves::On()) {
            // Around the part that shows: a button may reach beyond its parent's edge.
            PaintFocusRing(painter, rect() & parentWidget()->rect().translated(-pos()));
        }
    }
    void enterEvent(QEnterEvent*) override {
        isHovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        isHovered = false;
        update();
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Select:
                // A held key presses once.
                if (!event->isAutoRepeat()) Dispatch(m_button.onClicked);
                return;
            default: QWidget::keyPressEvent(event);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            isPressed = true;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !isPressed) {
            return;
        }
        isPressed = false;
        update();
        if (rect().contains(event->position().toPoint())) {
            Dispatch(m_button.onClicked);
        }
    }

private:
    PictureButton& m_button;
};

QAccessibleInterface* PictureButton::View::Accessible(const QString& className, QObject* object) {
    // Known by a mark, not by dynamic_cast: the factory is asked about every object, also the
    // browser engine's, whose classes carry no type information.
    if (className != QLatin1String("QWidget") || !object->isWidgetType() ||
        !object->property(kMark).toBool()) {
        return nullptr;
    }
    auto* view = static_cast<View*>(static_cast<QWidget*>(object));
    return new PictureButtonAccess(
        view, [view] { return view->IsToggle(); }, [view] { return view->Checked(); },
        [view] { view->PressLater(); });
}

PictureButton::PictureButton(QWidget* parent, std::string name)
    : Unit(std::move(name), new View(*this, parent)) {
    m_button = static_cast<View*>(Unit::Widget());
    // Once, after the toolkit's own: the last factory installed is asked first.
    static const bool installed = [] {
        QAccessible::installFactory(&View::Accessible);
        return true;
    }();
    (void)installed;
    KeyboardMoves::Watch();
}

const ImageBytes& PictureButton::Image() const { return m_button->normal; }

void PictureButton::SetImage(const ImageBytes& image) {
    const bool wasChecked = m_button->Checked();
    m_button->normal = image;
    m_button->update();
    if (m_button->Checked() != wasChecked && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(m_button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void PictureButton::SetHoverImage(const ImageBytes& image) {
    m_button->hover = image;
    m_button->update();
}

void PictureButton::SetPressedImage(const ImageBytes& image) {
    m_button->pressed = image;
    m_button->update();
}

void PictureButton::SetCheckedImage(const ImageBytes& image) { m_button->checked = image; }

}  // namespace kefan
