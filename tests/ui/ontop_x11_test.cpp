// 置顶 against what the X window manager says it does. Runs only on an X display with a window
// manager that keeps windows above, and xdotool (scripts/check-drag sets that up); skipped
// everywhere else. The rows change what the root window says about the window manager while it
// still runs and would keep the window above: a program that did not ask would turn 置顶 on.

#include <xcb/xcb.h>

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "../support/mainwindow_fixture.h"
#include "../support/x11.h"
#include "ui/chrome.h"
#include "ui/images.h"

using namespace kefan;

namespace {

// The test's own connection to the X server: it speaks for the window manager on the root.
class Root {
public:
    // The connection attempt also fills in the default screen's number, which then picks the root
    // window from the list of screens. If the connection fails or the list runs out first, m_root
    // stays XCB_WINDOW_NONE and Ok() is false.
    Root() : m_connection(xcb_connect(nullptr, &m_screenNumber)) {
        if (xcb_connection_has_error(m_connection)) return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem > 0) m_root = screens.data->root;
    }
    // Runs after a failed connection too: xcb_connect hands back a connection object even then,
    // and it has to be released. Closing also destroys windows from NewWindow that still exist.
    ~Root() { xcb_disconnect(m_connection); }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    bool Ok() const { return m_root != XCB_WINDOW_NONE; }

    // The 0 asks the server to create the atom if nobody has named it yet, so XCB_ATOM_NONE comes
    // back only when the request itself fails.
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // Reads a list of 32-bit values from the given window, or from the root when none is given. A
    // missing property, one of another type or a failed request all give an empty list.
    std::vector<std::uint32_t> Get(const char* property, xcb_atom_t type,
                                   xcb_window_t window = XCB_WINDOW_NONE) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window ? window : m_root,
                                                    Atom(property), type, 0, 4096),
                                   nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // The length is in bytes: three atoms come as 12 bytes, and 12 / 4 gives 3 values.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    // Replaced on the root, and in place when this returns.
    void Set(const char* property, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, Atom(property), type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        Sync();
    }

    // A window of the test's own, unmapped; destroyed again when asked.
    xcb_window_t NewWindow() {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        Sync();
        return window;
    }
    // Once this returns the server no longer knows the id, so a property naming it points at
    // nothing.
    void DestroyWindow(xcb_window_t window) {
        xcb_destroy_window(m_connection, window);
        Sync();
    }

private:
    // Waits for the answer to a harmless question. The server handles one connection's requests in
    // order, so everything sent before has taken effect by then; without this, another connection
    // could still read the old state.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Must stay declared before m_connection: members are initialised in this order, and a later 0
    // would overwrite the number xcb_connect stored.
    int m_screenNumber = 0;
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

class OnTopUnderWindowManager : public MainWindowTest {
protected:
    void SetUp() override {
        if (!OnXDisplayWithXdotool() || !root.Ok()) {
            GTEST_SKIP() << "needs an X display with a window manager, and xdotool";
        }
        // Taken before any row changes the root, as Restore() writes exactly these values back.
        supported = root.Get("_NET_SUPPORTED", XCB_ATOM_ATOM);
        check = root.Get("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
        const xcb_atom_t above = root.Atom("_NET_WM_STATE_ABOVE");
        if (check.empty() ||
            std::find(supported.begin(), supported.end(), above) == supported.end()) {
            GTEST_SKIP() << "needs a window manager that keeps windows above";
        }
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        // TearDown runs after a skip as well. If SetUp stopped before reading the properties, the
        // lists are empty and must not replace the window manager's own.
        if (!check.empty()) Restore();
        MainWindowTest::TearDown();
    }
    void Restore() {
        root.Set("_NET_SUPPORTED", XCB_ATOM_ATOM, supported);
        root.Set("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, check);
    }

    // The leading :: is needed, since the member's name hides the free function's.
    std::string NetWmState() const { return ::NetWmState(window->Widget()->winId()); }

    Root root;
    std::vector<std::uint32_t> supported;  // as the window manager left them
    std::vector<std::uint32_t> check;
};

}  // namespace

TEST_F(OnTopUnderWindowManager, TurnsOnOnlyWhereTheWindowManagerKeepsWindowsAbove) {
    const struct Row {
        const char* desktop;
        std::function<void()> say;
        bool keepsAbove;
    } rows[] = {
        {"as the window manager says", [] {}, true},
        {"a window manager without the above state",
         [this] {
             std::vector<std::uint32_t> without = supported;
             // Works on a copy, so `supported` stays whole for Restore().
             std::erase(without, root.Atom("_NET_WM_STATE_ABOVE"));
             root.Set("_NET_SUPPORTED", XCB_ATOM_ATOM, without);
         },
         false},
        {"no window manager: the one named has ended",
         [this] {
             // Creating and destroying a real window gives an id that was valid but no longer
             // names anything.
             const xcb_window_t gone = root.NewWindow();
             root.DestroyWindow(gone);
             root.Set("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {gone});
         },
         false},
        {"no window manager: the window named is someone else's",
         [this] { root.Set("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {root.NewWindow()}); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.desktop);
        row.say();
        // The tooltip is chosen when the window is made.
        ReloadMainWindow();
        window->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->Widget()));
        ASSERT_TRUE(WaitUntilPlaced(window->Widget()));
        EXPECT_EQ(window->CanStayOnTop(), row.keepsAbove);
        // Compares two truth values: the tooltip must be the "unavailable" one exactly in the rows
        // where the window cannot be kept above.
        EXPECT_EQ(window->置顶按钮.ToolTip() == OnTopUnavailableToolTip(), !row.keepsAbove);

        // Starts with the tip hidden, so that a visible one below can only come from this toggle.
        window->置顶提示.HideTip();
        ToggleAlwaysOnTop(*window);
        EXPECT_EQ(window->AlwaysOnTop(), row.keepsAbove);
        EXPECT_EQ(window->置顶按钮.Image(),
                  row.keepsAbove ? images::OnTopOn() : images::OnTopOff());
        EXPECT_EQ(window->置顶提示.TipVisible(), !row.keepsAbove);
        if (row.keepsAbove) {
            // The window manager answers in its own time, so the state is waited for, both when it
            // appears and when it goes.
            EXPECT_TRUE(WaitFor(
                [this] { return NetWmState().find("_NET_WM_STATE_ABOVE") != std::string::npos; }));
            ToggleAlwaysOnTop(*window);
            EXPECT_TRUE(WaitFor(
                [this] { return NetWmState().find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
            EXPECT_EQ(window->置顶按钮.Image(), images::OnTopOff());
        }
        // Each row starts from the window manager's real values. If an ASSERT leaves the loop
        // early, TearDown does this instead.
        Restore();
    }
}
