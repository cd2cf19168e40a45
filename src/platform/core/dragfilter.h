#pragma once

#include <QObject>

#include "platform/core/window.h"

namespace kefan {

// Sees every press before the widget under the mouse does.
class Window::DragFilter : public QObject {
public:
    explicit DragFilter(Window& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Window& m_window;
};

}  // namespace kefan
