#pragma once

#include <QMetaObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/activation.h"
#include "platform/core/screenfit.h"
#include "platform/core/unit.h"

class QScreen;
class QWidget;

namespace kefan {

class Window;
class WindowWidget;

// The window's mouse cursor over its own area.
enum class CursorShape { Default, SizeNwSe, SizeNeSw, SizeVertical, SizeHorizontal };

// System commands of the original platform, the codes the window chrome speaks in.
namespace syscmd {
constexpr int kSize = 0xF000;  // plus the sizing edge, 1 to 8
constexpr int kMove = 0xF009;
}  // namespace syscmd

// Tests watch system move and size requests here: the offscreen platform has no window manager
// to run them. Called before the request goes to the system; empty by default.
using SystemCommandObserver = std::function<void(const Window& window, int code)>;
void SetSystemCommandObserver(SystemCommandObserver observer);

// Tests play a desktop that does (true) or does not (false) let a window stay on top; nullopt
// asks the real one again.
void SetCanStayOnTopForTests(std::optional<bool> can);

// A top-level window: created hidden, frameless when asked, with the events window designs
// rely on. Windows are owned by the Program; Close() is queued and takes effect after the
// running handler has returned.
//
// A window larger than the available area of its screen is drawn smaller, with all it holds, by
// the factor FitFactor gives: chosen when it is first shown, and again when it goes to another
// screen or the screen's area changes. Its size, its units' places and its mouse positions stay
// in design pixels all the same.
class Window {
public:
    struct Design {
        std::string title;  // UTF-8
        int width = 0;
        int height = 0;
        bool frameless = false;
        bool centred = true;
        int left = 0, top = 0;  // when not centred: from the screen's top-left corner
        // The title row with the window's own close button, from the window's top-left corner.
        // A window larger than its screen keeps this much on the screen; 0 keeps the corner.
        int titleRowWidth = 0, titleRowHeight = 0;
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
    // The factor the window is drawn at, 1 at its design size.
    double Scale() const { return m_scale; }
    // Switching it keeps position, size and activation: only the top-most state changes.
    bool AlwaysOnTop() const;
    void SetAlwaysOnTop(bool onTop);
    // Whether the desktop lets the window stay on top at all: Windows does, X11 where its window
    // manager keeps windows above; a Wayland desktop gives its clients no request for it. Where
    // it does not, SetAlwaysOnTop changes nothing.
    bool CanStayOnTop() const;
    CursorShape Cursor() const { return m_cursor; }
    void SetCursor(CursorShape shape);
    // While on, a left press on the window's own area, a picture box or a plain label moves the
    // window as a press on a caption bar would; the press does not reach the unit.
    bool DragFromAnywhere() const { return m_dragFilter != nullptr; }
    void SetDragFromAnywhere(bool on);
    // Hands the window to the system's move or size loop: syscmd::kMove, or kSize plus the
    // sizing edge (1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left,
    // 8 bottom-right). Returns at once; the window manager runs the loop. Other codes, and any
    // code while minimized, do nothing.
    void SystemCommand(int code);
    // Shows the window if needed, restores it from minimized and puts it in front, active. A
    // desktop that keeps other programs' windows from taking the front lets it with the token it
    // gave the process that asked for it.
    void BringToFront(const ActivationToken& token = {});
    // The units Tab visits, in order; Shift+Tab goes back, and both wrap round. A unit is passed
    // over while it is hidden, disabled, takes no focus, or lies outside the window or under
    // another unit. Once set, an activation that finds no unit with the focus puts it on the
    // first unit that takes it, as a Tab would. A browser pane's page hands the focus back when
    // Tab leaves its last element.
    void SetTabOrder(std::vector<const Unit*> order);
    // Moves the focus to the next (or previous) unit of the order, as Tab (Shift+Tab) does.
    // False when no unit takes it.
    bool MoveFocus(bool forward);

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

    QWidget* Widget() const;

private:
    friend class WindowWidget;
    friend class Program;
    void FireFirstActivation();
    void ScheduleDestroy();
    void ScheduleDestroyAfter(int delayMs);
    QSize DesignSize() const;
    void FirstShown();
    void WatchScreen(QScreen* screen);
    void FitToScreen(bool first);

    class DragFilter;
    const Design m_design;
    QSize m_size;  // in design pixels, as last set
    double m_scale = 1.0;
    bool m_shown = false;
    bool m_fitPending = false;  // the area changed while the window filled the screen
    QMetaObject::Connection m_areaWatch;
    std::unique_ptr<WindowWidget> m_widget;
    std::unique_ptr<DragFilter> m_dragFilter;
    CursorShape m_cursor = CursorShape::Default;
    bool m_firstActivationDone = false;
    bool m_closing = false;
    std::vector<const Unit*> m_tabOrder;
};

// Where a window of this design opens on a screen (`screen` its whole area, `available` the part
// left by panels and task bars): centred in the available area, or at its design position from
// the screen's corner, and moved inside the available area where it fits. A window larger than
// the area starts at the area's left or top edge; where even its title row is wider or taller
// than the area, the title row's far end (the close button) stays on the area and the corner
// gives way.
QPoint PlaceOnScreen(const Window::Design& design, const QRect& screen, const QRect& available);

}  // namespace kefan
