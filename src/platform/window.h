#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/unit.h"

namespace kefan {

class Window;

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

private:
    Window& m_window;
};

// A top-level window: created hidden, frameless when asked, with the events window designs
// rely on. Windows are owned by the Program; Close() is queued and takes effect after the
// running handler has returned.
class Window {
public:
    struct Design {
        std::string title;  // UTF-8
        int width = 0;
        int height = 0;
        bool frameless = false;
        bool centred = true;
        int left = 0, top = 0;  // when not centred
        Rgb background{128, 128, 128};
        const char* icon = nullptr;  // asset file name
    };
    explicit Window(const Design& design);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Show();
    void Hide();
    bool Visible() const;
    bool Minimized() const;
    void SetMinimized(bool minimized);
    int Width() const;
    int Height() const;
    void SetSize(int width, int height);
    // Queued: the window goes once the running handler has returned.
    void Close();
    bool Closing() const { return m_closing; }

    Handler onCreated;
    Handler onFirstActivation;
    Handler onActivated;
    Handler onDeactivated;
    Handler onSizeChanged;
    std::function<void(int x, int y)> onLeftButtonPressed;  // on the window's own area
    std::function<void(int x, int y)> onMouseMoved;         // over the window's own area

    QWidget* Widget() const { return m_widget.get(); }

private:
    friend class WindowWidget;
    friend class Program;
    void FireFirstActivation();
    void ScheduleDestroy();

    std::unique_ptr<WindowWidget> m_widget;
    bool m_firstActivationDone = false;
    bool m_closing = false;
};

}  // namespace kefan
