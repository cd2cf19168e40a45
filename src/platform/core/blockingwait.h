#pragma once

#include <memory>

class QObject;

namespace kefan {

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
class LocalWait {
public:
    LocalWait();
    ~LocalWait();
    LocalWait(const LocalWait&) = delete;
    LocalWait& operator=(const LocalWait&) = delete;

    // Waits until Finish() or until timeoutMs have passed (a negative value: no deadline of its
    // own, for callers whose own timers end the wait). True when finished, false on time-out.
    bool Wait(int timeoutMs);
    void Finish();
    bool Finished() const;
    // A receiver for connections that must end with the wait.
    QObject* Context() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kefan
