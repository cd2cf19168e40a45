#include <QStackedWidget>

#include "platform/core/units.h"

namespace kefan {

PageControl::PageControl(QWidget* parent, std::string name, int pageCount)
    : Unit(std::move(name), new QStackedWidget(parent)) {
    m_stack = static_cast<QStackedWidget*>(Widget());
    for (int i = 0; i < pageCount; ++i) {
        auto* page = new QWidget(m_stack);
        page->setObjectName(QStringLiteral("%1").arg(i + 1));
        m_stack->addWidget(page);
    }
}

int PageControl::CurrentPage() const { return m_stack->currentIndex(); }

void PageControl::SetCurrentPage(int page) {
    if (page >= 0 && page < m_stack->count()) {
        m_stack->setCurrentIndex(page);
    }
}

int PageControl::PageCount() const { return m_stack->count(); }

QWidget* PageControl::Page(int index) const { return m_stack->widget(index); }

}  // namespace kefan
