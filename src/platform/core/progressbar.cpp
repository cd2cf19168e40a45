#include <QProgressBar>
#include <algorithm>

#include "platform/core/units.h"

namespace kefan {

ProgressBar::ProgressBar(QWidget* parent, std::string name)
    : Unit(std::move(name), new QProgressBar(parent)) {
    m_bar = static_cast<QProgressBar*>(Widget());
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // Drawn by the style sheet so it looks the same on every desktop theme.
    m_bar->setStyleSheet(QStringLiteral(
        "QProgressBar{border:1px solid rgb(44,77,103);border-radius:3px;"
        "background:rgb(10,24,37);}"
        "QProgressBar::chunk{border-radius:2px;background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
        "stop:0 rgb(255,170,79),stop:0.6 rgb(242,100,31),stop:1 rgb(44,199,184));}"));
}

int ProgressBar::Position() const { return m_bar->value(); }

void ProgressBar::SetPosition(int position) { m_bar->setValue(std::clamp(position, 0, 100)); }

}  // namespace kefan
