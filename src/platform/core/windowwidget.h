#pragma once

// What the files of the window share: the widget behind it and its size arithmetic.

#include <QSize>
#include <QWidget>

#include "platform/core/window.h"

namespace kefan {

// The top-level widget behind a Window; it turns Qt's events into the window's events.
class WindowWidget : public QWidget {
public:
    explicit WindowWidget(Window& window);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    Window& m_window;
};

// A design size drawn at a factor, scaled by edges as the units are.
QSize ScaledSize(const QSize& design, double factor);

// Marks a top-level widget as one of our windows: to a screen reader a window of ours is a
// window (a frame with its title), not a filler.
void MakeAccessibleAsWindow(QWidget* widget);

}  // namespace kefan
