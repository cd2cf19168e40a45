#pragma once

#include <QAccessibleWidget>
#include <QWidget>
#include <functional>
#include <utility>

namespace kefan {

// A picture button as a screen reader sees it: a button that can be pressed, and for a toggle
// whether it is on. Name and description are the widget's (its tooltip when it has no
// description).
class PictureButtonAccess : public QAccessibleWidget {
public:
    using Press = std::function<void()>;
    PictureButtonAccess(QWidget* widget, std::function<bool()> toggle,
                        std::function<bool()> checked, Press press)
        : QAccessibleWidget(widget, QAccessible::Button),
          m_toggle(std::move(toggle)),
          m_checked(std::move(checked)),
          m_press(std::move(press)) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_toggle()) {
            state.checkable = true;
            state.checked = m_checked();
        }
        return state;
    }

    QStringList actionNames() const override {
        if (!widget()->isEnabled()) return QAccessibleWidget::actionNames();
        return QStringList{m_toggle() ? toggleAction() : pressAction()} +
               QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == pressAction() || name == toggleAction()) {
            m_press();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    std::function<bool()> m_toggle, m_checked;
    Press m_press;
};

}  // namespace kefan
