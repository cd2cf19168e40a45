#pragma once

#include <QPointer>
#include <functional>
#include <string>

#include "platform/core/unit.h"

class QLabel;

namespace kefan {

// Balloon tip: a small frameless tip shown at a screen position with a markup text of links
// (<a msg=VALUE>), font sizes (<font size=Npt>) and line breaks (<br>, </br>). Clicking a link
// raises onLinkClicked with its msg value. The tip hides itself after a few seconds, or when
// the mouse has been on it and leaves; showing it again replaces what it showed.
class BalloonTip : public Unit {
public:
    explicit BalloonTip(std::string name);
    ~BalloonTip() override;

    // icon: -1 for none (the only kind the program uses).
    void ShowTip(int x, int y, const std::string& markup, int icon = -1);
    // Shown just below the unit, from its left edge or further left where the window ends
    // sooner, and tied to the unit's window: a Wayland desktop places a tip only relative to a
    // window of the program.
    void ShowTipBelow(const Unit& unit, const std::string& markup);
    void HideTip();
    bool TipVisible() const;
    // For tests: the tip's window.
    QWidget* TipWidget() const;

    std::function<void(const std::string& msg)> onLinkClicked;

    static constexpr int kShownMs = 6000;

private:
    class View;
    QPointer<View> m_view;
};

// The tip markup (GBK) as rich text (GBK); links point at "msg:" + their msg value's bytes,
// percent-encoded.
std::string BalloonMarkupToHtml(const std::string& markup);

// The mouse pointer's position on the screen.
void MousePosition(int& x, int& y);

}  // namespace kefan
