#include <QLabel>

#include "platform/core/labelrow.h"
#include "platform/core/qtext.h"
#include "platform/core/units.h"
#include "system/gbk.h"

namespace kefan {

Label::Label(QWidget* parent, std::string name, const Look& look)
    : Unit(std::move(name), look.ownRow ? (new Row(parent))->Label() : new QLabel(parent)) {
    m_label = static_cast<QLabel*>(Widget());
    if (look.ownRow) m_row = static_cast<Row*>(m_label->parentWidget());
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAutoFillBackground(!look.transparent);
    if (!look.transparent) {
        MarkDragSurface(m_label);
    }
    if (look.transparent) {
        m_label->setAttribute(Qt::WA_TranslucentBackground);
        // Clicks go through a transparent label to what lies beneath, as with the original
        // toolkit's transparent labels.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ApplyLook(m_label, look.font, look.colourSet ? &look.text : nullptr,
              look.backgroundSet && !look.transparent ? &look.background : nullptr);
}

// The label goes with its row.
Label::~Label() { delete m_row.data(); }

QWidget* Label::Host() const { return m_row ? m_row.data() : Widget(); }

QRect Label::Placement() const { return m_row ? m_row->Placement() : Unit::Placement(); }

void Label::Place(const QRect& rect) {
    if (m_row) {
        m_row->Place(rect);
    } else {
        Unit::Place(rect);
    }
}

void Label::SetCaption(const std::string& caption) {
    m_caption = caption;
    m_label->setText(ToQString(ShownText(caption)));
}

}  // namespace kefan
