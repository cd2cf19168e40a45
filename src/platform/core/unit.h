#pragma once

// Units: the named elements of a window design. The program's logic sees them only through
// these classes, by their design names; the Qt widgets behind them stay inside this layer.

#include <QPointer>
#include <QRect>
#include <functional>
#include <string>

#include "platform/core/blockingwait.h"

class QWidget;

namespace kefan {

// A window on a screen too small for it is drawn smaller by one factor (1 at its design size).
// Units and windows keep design pixels; only their widgets are scaled.
double ScaleFactor(const QWidget* widget);
// Scaled by edges, so that units that meet in the design still meet.
QRect ScaledRect(const QRect& design, double factor);
QRect DesignRect(const QRect& scaled, double factor);
// The design pixel under a widget pixel's centre.
int DesignCoordinate(int scaled, double factor);
// Sets the factor of a top-level widget and moves every unit in it to its scaled place, font
// and look.
void ScaleUnits(QWidget* top, double factor);

using Handler = std::function<void()>;

// Runs an event handler unless the program is already ending. Every unit and window event goes
// through here, so nothing runs after an end was requested.
void Dispatch(const Handler& handler);
// True while some handler is running, also when it waits in a nested loop (a message box, a
// blocking read): what it uses must not go away under it.
bool HandlerRunning();

// Shows the busy cursor over the program's windows while it lives, for waits that take no
// input; nests, so a wait made of several waits shows it without a flicker between them.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Whether one is shown now.
    static bool Shown();

private:
    bool m_shown = false;
};

// Colour as RGB.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A font by family, character height in pixels and weight.
struct FontSpec {
    std::string family;  // UTF-8
    int pixelSize = 0;
    bool bold = false;
};

class Unit {
public:
    Unit(std::string name, QWidget* widget);
    virtual ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    const std::string& Name() const { return m_name; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    void SetGeometry(int left, int top, int width, int height);

    // The unit's own visibility: a unit inside a hidden window still counts as visible.
    bool Visible() const;
    void SetVisible(bool visible);
    void SetEnabled(bool enabled);
    // The text shown while the mouse rests on the unit (GBK); empty for none.
    std::string ToolTip() const;
    void SetToolTip(const std::string& text);
    // Gives the unit the keyboard focus.
    void SetFocus();
    bool HasFocus() const;
    // What the unit is called to a screen reader (UTF-8).
    void SetAccessibleName(const std::string& name);
    // Paints the unit now rather than at the next idle moment.
    void Repaint();
    // The unit takes clicks also inside a wait that a close of its window may end (LocalWait):
    // for a window's own close button.
    void KeepLiveInWaits();

    // For window designs and tests; the program's logic never needs it.
    QWidget* Widget() const;

protected:
    // The widget whose window the unit is in: its own, unless it is drawn in a window of its own.
    virtual QWidget* Host() const;
    // The window's factor has changed; the geometry and the font follow by themselves.
    virtual void ScaleChanged() {}
    // Non-visual units (timers, components) have no widget.
    explicit Unit(std::string name);
    // Where the unit's widget lies, in its parent's coordinates and in the window's scaled
    // pixels: its widget's place, unless the unit is drawn in a window of its own.
    virtual QRect Placement() const;
    virtual void Place(const QRect& rect);

private:
    friend void ScaleUnits(QWidget* top, double factor);
    QRect DesignPlacement() const;
    void Scale(const QRect& design);

    std::string m_name;
    QPointer<QWidget> m_widget;
    // The place last given in design pixels, kept so that scaling loses nothing.
    QRect m_design;
    bool m_placed = false;
};

// Widgets of picture boxes and plain labels: with drag from anywhere on, a press on them moves
// the window.
void MarkDragSurface(QWidget* widget);
bool IsDragSurface(const QWidget* widget);

// Applies a font, text colour and optional background to a widget. The font's size is a design
// size, scaled with the widget's window.
void ApplyLook(QWidget* widget, const FontSpec& font, const Rgb* text, const Rgb* background);

}  // namespace kefan
