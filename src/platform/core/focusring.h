#pragma once

#include <QObject>

class QPainter;
class QRect;

namespace kefan {

// Whether the user is moving through the windows with the keyboard: from a Tab until the next
// mouse press. Focus rings show only meanwhile, so a mouse user never sees one, also when a
// click hides the focused unit and the focus moves on by itself.
class KeyboardMoves : public QObject {
public:
    static bool On() { return s_on; }

    // Watches the program's input once the toolkit stands.
    static void Watch();

protected:
    bool eventFilter(QObject*, QEvent* event) override;

private:
    using QObject::QObject;

    static void Set(bool on);

    static inline bool s_on = false;
};

// A bright band edged in black on both sides, its corners rounded like the images': it stands
// out on the grey background, on the dark landing picture and on light images alike.
void PaintFocusRing(QPainter& painter, const QRect& rect);

}  // namespace kefan
