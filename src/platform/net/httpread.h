#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <string>

namespace kefan {

// Limits of one HTTP read. The defaults are the program's; tests shorten them.
struct HttpReadLimits {
    int connectMs = 10'000;       // until the request has been sent
    int totalMs = 30'000;         // the whole read
    int sharedBudgetMs = 30'000;  // reads that follow each other in one handler, together
    std::int64_t maxBodyBytes = 8 << 20;
    std::int64_t readBufferBytes = 256 << 10;  // what the connection holds ahead of us
};

class Window;

// Time shared by several reads that follow each other, so that their waits together have an
// end: each read ends by the deadline, and once it has passed a read fails at once. With a
// closable window the user may end them sooner: a close of that window, or the program's end,
// ends the read under way and fails the ones after it at once (see LocalWait).
class ReadBudget {
public:
    explicit ReadBudget(int totalMs, const Window* closable = nullptr);
    // Milliseconds left, 0 when spent or given up.
    int RemainingMs() const;
    const Window* Closable() const { return m_closable; }

private:
    QElapsedTimer m_clock;
    int m_totalMs;
    const Window* m_closable;
};

// GET of an absolute http or https URL, answered by the server itself (no cache either way),
// through the proxy the system configuration names, redirects followed up to 5 times. Returns
// the body whatever the status code, so an error page's body is the content; every failure
// (name, connection, transfer, time-out, a spent budget, a body over the limit) yields "".
// The connection is read on this thread only, as the body arrives, and the read stops at the
// limit, so memory stays within the limit and the read buffer however long this thread is
// busy elsewhere. Blocks in a local event loop that takes no user input and runs no timer
// handlers, with the busy cursor shown; with a budget that names a closable window, a close of
// that window still comes through and ends the read.
std::string HttpRead(const std::string& url, const ReadBudget* budget = nullptr);

const HttpReadLimits& CurrentHttpReadLimits();
void SetHttpReadLimitsForTests(const HttpReadLimits& limits);

}  // namespace kefan
