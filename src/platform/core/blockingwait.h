#pragma once

#include <memory>

class QObject;
class QWidget;

namespace kefan {

class Window;

// Marks a blocking operation (an HTTP read, a connect) waiting in a local event loop. The
// handlers of the operation's caller have not returned yet, so timers do not fire meanwhile;
// a tick that falls into the wait is simply skipped, as the original platform coalesces them.
class BlockingWait {
public:
    BlockingWait() { ++s_depth; }
    ~BlockingWait() { --s_depth; }
    BlockingWait(const BlockingWait&) = delete;
    BlockingWait& operator=(const BlockingWait&) = delete;
    static bool Active() { return s_depth > 0; }

private:
    static inline int s_depth = 0;
};

// The one way an operation the program calls blocking waits: a local event loop that takes no
// user input, under BlockingWait, until Finish() or a deadline. Finish() before Wait() makes
// Wait() return at once, so an answer that arrives inside the call that asked is not lost.
//
// A wait may be one the user can end by closing a window (`closable`): the close that the window
// manager sends, and clicks on units that stay live in waits (a window's close button), still
// come through, while every other input is dropped. A close of that window, or an end of the
// program, ends the wait at once, unfinished; once the window is closing it does not wait at all.
class LocalWait {
public:
    explicit LocalWait(const Window* closable = nullptr);
    ~LocalWait();
    LocalWait(const LocalWait&) = delete;
    LocalWait& operator=(const LocalWait&) = delete;

    // Waits until Finish() or until timeoutMs have passed (a negative value: no deadline of its
    // own, for callers whose own timers end the wait). True when finished, false on time-out or
    // when a close ended it.
    bool Wait(int timeoutMs);
    void Finish();
    bool Finished() const;
    // A receiver for connections that must end with the wait.
    QObject* Context() const;

    // Window::Close and Program::EndNow: the waits that this close, or any close, ends.
    static void EndWaitsClosedBy(const Window& window);
    static void EndClosableWaits();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The widget takes presses and releases also inside a wait that a close may end: a window's own
// close button, so that the user need not sit out a wait to leave.
void KeepLiveInWaits(QWidget* widget);

}  // namespace kefan
