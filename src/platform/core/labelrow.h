#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "platform/core/units.h"

class QLabel;
class QWindow;

namespace kefan {

// Where a label of its own row lies. The toolkit composes a top-level window that holds a
// browser view through OpenGL, and in software where there is no GPU: on every flush it copies
// the whole window's image and draws it again, also for a one-pixel move of a label. Once the
// window is on screen, the label is drawn in a window of its own instead: a row as wide as the
// label's parent at the label's top and height, placed in the top-level window as a child
// window but with its own image, flushed alone and without OpenGL. The row draws the parent
// beneath the label, and shows only while some of the label shows.
class Label::Row : public QWidget {
public:
    // Covers its parent, so that the label's place in it is its place in the parent until it
    // moves into its window.
    explicit Row(QWidget* parent);
    // The label goes with its window, if it has one by then.
    ~Row() override;

    QLabel* Label() const { return m_label; }

    QRect Placement() const;

    void Place(const QRect& rect);

protected:
    // An ancestor hidden or shown again: the window of its own is no child of theirs.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;
    void Fit();
    // Once the top-level window is on screen: exposed, not only shown. Under Wayland a child
    // window made before its top-level surface is mapped is never drawn.
    void Open();
    // Back to drawing the label in the top-level window.
    void Close();

    QLabel* m_label;
    int m_top = 0;
    QPointer<Window> m_window;
    QPointer<QWindow> m_topWindow;
    QPointer<QWindow> m_waitingFor;  // a top-level window shown but not yet exposed
    QPointer<QWidget> m_topLevel;    // watched for full screen
    bool m_closing = false;
};

}  // namespace kefan
