#pragma once

#include <QString>
#include <string>

#include "platform/unit.h"

namespace kefan {

// Embedded browser pane. Setting the address navigates at once; reading it gives the address
// of the page shown (the last one set, or where the page went by itself).
class BrowserPane : public Unit {
public:
    BrowserPane(QWidget* parent, std::string name);

    const std::string& Address() const { return m_address; }
    void SetAddress(const std::string& address);

    // Tests that need no page build panes without a browser engine behind them.
    static void UseStandIns(bool standIns);
    bool IsStandIn() const { return m_standIn; }

private:
    std::string m_address;
    // The address last set, until the engine reports reaching it: reports about earlier
    // navigations that arrive in between are stale and must not overwrite it.
    QString m_pending;
    bool m_standIn;
};

}  // namespace kefan
