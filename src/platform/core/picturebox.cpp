#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/core/imagepaint.h"
#include "platform/core/units.h"

namespace kefan {

class PictureBox::View : public QWidget {
public:
    View(PictureBox& box, QWidget* parent, const Look& look)
        : QWidget(parent), m_box(box), m_look(look) {
        MarkDragSurface(this);
    }

    ImageBytes picture;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (m_look.backgroundSet) {
            painter.fillRect(rect(),
                             QColor(m_look.background.r, m_look.background.g, m_look.background.b));
        }
        PaintImage(painter, rect(), picture);
        DrawBorder(painter, rect(), m_look.border);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A press a unit inside the box hands on to its parents is that unit's, not the box's.
        if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
            Dispatch(m_box.onLeftButtonPressed);
        }
        QWidget::mousePressEvent(event);
    }

private:
    PictureBox& m_box;
    Look m_look;
};

PictureBox::PictureBox(QWidget* parent, std::string name, const Look& look)
    : Unit(std::move(name), new View(*this, parent, look)) {
    m_box = static_cast<View*>(Unit::Widget());
}

const ImageBytes& PictureBox::Picture() const { return m_box->picture; }

void PictureBox::SetPicture(const ImageBytes& image) {
    m_box->picture = image;
    m_box->update();
}

}  // namespace kefan
