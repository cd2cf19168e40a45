#pragma once

#include <cstdint>
#include <functional>

namespace kefan {

// The mouse messages a hook sees, by their original names.
enum class MouseMessage {
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    MiddleDown,
    MiddleUp,
    DoubleClick,
    Move,
    Wheel,
    ContextMenu,
    Other
};

// A hook over every mouse message of the program's windows, on the user-interface thread; it
// returns true to swallow the message. On Linux the context menu comes with the right-button
// press, as its own ContextMenu message. Returns a handle, 0 when none could be set.
using MouseHook = std::function<bool(MouseMessage)>;
std::uint32_t SetMouseHook(MouseHook hook);

// Whether a hook swallows the message. For messages that do not travel as events, such as the
// browser engine's own request for its context menu.
bool MouseHooksSwallow(MouseMessage message);

// Whether the widget holding the keyboard focus shows a browser pane's document.
bool FocusIsBrowserDocument();

// The id of the calling thread.
std::uint32_t CurrentThreadId();

}  // namespace kefan
