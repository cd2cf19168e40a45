#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/x11desktop.h"

namespace kefan {

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The user's time of the start, which a window manager weighs against the window in front: the
// number after "_TIME" in the id; 0 (the current time) without one.
std::uint32_t TimeOf(const std::string& id) {
    const std::size_t at = id.rfind("_TIME");
    if (at == std::string::npos) return 0;
    std::uint32_t time = 0;
    for (std::size_t i = at + 5; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i) {
        time = time * 10 + static_cast<std::uint32_t>(id[i] - '0');
    }
    return time;
}

xcb_client_message_event_t Message(xcb_window_t window, xcb_atom_t type) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    return event;
}

// A startup notification message goes to the root window in pieces of 20 bytes, the first of
// one type and the rest of another, ending with a zero byte.
void SendStartupMessage(xcb_connection_t* connection, xcb_window_t root, const std::string& text) {
    const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
    const std::string bytes = text + '\0';
    for (std::size_t at = 0; at < bytes.size(); at += 20) {
        xcb_client_message_event_t event = Message(root, at == 0 ? begin : more);
        event.format = 8;
        std::memcpy(event.data.data8, bytes.data() + at,
                    std::min<std::size_t>(20, bytes.size() - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

// A property of a window as 32-bit values; empty where the window or the property is missing.
// An error (the window is gone) comes back here, not to the toolkit's event queue.
std::vector<std::uint32_t> Property32(xcb_connection_t* connection, xcb_window_t window,
                                      xcb_atom_t property, xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), &error);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32 && reply->type == type) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    std::free(error);
    return values;
}

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

void ActivateWithStartupId(QWidget& window, const std::string& id) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr || id.empty()) return;
    const auto target = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) return;
    // The window manager reads the id from the window it activates.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target,
                        Atom(connection, "_NET_STARTUP_ID"), Atom(connection, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(id.size()), id.data());
    // Source 1: a request of the application, at the time the user started the new copy.
    xcb_client_message_event_t activate = Message(target, Atom(connection, "_NET_ACTIVE_WINDOW"));
    activate.data.data32[0] = 1;
    activate.data.data32[1] = TimeOf(id);
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&activate));
    // The launch the desktop shows feedback for has ended here, in the window that runs. The id
    // holds no blank (the hand-over takes none); quotes and backslashes are escaped.
    std::string quoted;
    for (const char c : id) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    SendStartupMessage(connection, screen->root, "remove: ID=\"" + quoted + "\"");
    xcb_flush(connection);
}

bool X11WindowManagerKeepsAbove() {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return true;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr) return false;
    // A window manager that follows the desktop conventions names a window of its own on the
    // root, and that window names itself: a name left behind by one that has ended points to a
    // window that is gone, or to someone else's.
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> named =
        Property32(connection, screen->root, check, XCB_ATOM_WINDOW);
    if (named.empty() || Property32(connection, named[0], check, XCB_ATOM_WINDOW) != named) {
        return false;
    }
    // The states it lists are the ones it acts on; some window managers list none above.
    const xcb_atom_t above = Atom(connection, "_NET_WM_STATE_ABOVE");
    const std::vector<std::uint32_t> supported =
        Property32(connection, screen->root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), above) != supported.end();
}

}  // namespace kefan
