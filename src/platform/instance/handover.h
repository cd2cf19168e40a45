#pragma once

#include <functional>
#include <memory>
#include <string>

// Copies of the program of one user talk over a local channel: a copy started with a link or a
// file hands it to the copy that runs and ends. The running copy holds the channel's name for
// its life, which also keeps a second copy out when the lock file has been deleted.
namespace kefan {

// A message is a link or a path: this is plenty, and it is all a receiver ever holds.
constexpr std::size_t kHandoverMaxBytes = 64 * 1024;
// How long the running copy waits for one sender's whole message: the program's value.
constexpr int kHandoverReadTimeoutMs = 2000;
// Senders being read at once; more are turned away at once.
constexpr int kHandoverMaxPending = 32;
// How long a sender waits in all: connecting, writing and the receipt.
constexpr int kHandoverSendTimeoutMs = 5000;

// Limits of the running copy's end. The defaults are the program's; tests shorten them.
struct HandoverLimits {
    int readTimeoutMs = kHandoverReadTimeoutMs;  // taken when a sender connects
};

const HandoverLimits& CurrentHandoverLimits();
void SetHandoverLimitsForTests(const HandoverLimits& limits);

// The channel's name for this user and scope (the instance lock's path).
std::string HandoverChannelName(const std::string& scope);

// The bytes on the wire: a tag, the length (4 bytes, most significant first) and the message.
// Empty when the message is empty, too long or holds a zero byte.
std::string HandoverFrame(const std::string& message);
enum class FrameRead { NeedMore, Complete, Malformed };
// Reads what has arrived so far: Complete (message set) only for exactly one whole frame.
FrameRead ReadHandoverFrame(const std::string& bytes, std::string& message);

// The running copy's end.
class HandoverServer {
public:
    HandoverServer();
    ~HandoverServer();
    HandoverServer(const HandoverServer&) = delete;
    HandoverServer& operator=(const HandoverServer&) = delete;

    // Taken: another process holds this user's channel for the scope.
    enum class Listen { Listening, Taken, Failed };
    Listen Start(const std::string& scope);
    void Stop();
    bool Listening() const;

    // Each well-formed message from a process of this user, on the user-interface thread, after
    // its sender has been answered and outside any socket event, as a handler of its own: one
    // that arrives while another handler or a blocking wait runs waits until it is over (the
    // newest kHandoverMaxPending are kept meanwhile). Connections from other users, malformed
    // or oversized messages and senders slower than the read time-out have no effect.
    std::function<void(const std::string& message)> onMessage;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Sends one message to the copy that holds the channel and waits for its receipt: true once
// a process of this user has taken it. Never waits longer than timeoutMs in all.
bool HandOver(const std::string& scope, const std::string& message,
              int timeoutMs = kHandoverSendTimeoutMs);

// Whether a process of this user holds the channel; connects and leaves without sending.
bool ChannelHeldByThisUser(const std::string& scope, int timeoutMs = kHandoverSendTimeoutMs);

}  // namespace kefan
