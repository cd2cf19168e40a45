#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/activation.h"

// Copies of the program of one user talk over a local channel: a copy started with a link or a
// file hands it to the copy that runs and ends. The running copy holds the channel's name for
// its life, which also keeps a second copy out when the lock file has been deleted.
namespace kefan {

// A message is a link or a path: this is plenty, and it is all a receiver ever holds.
constexpr std::size_t kHandoverMaxBytes = 64 * 1024;
// Each token a desktop hands out is a few dozen printable characters.
constexpr std::size_t kHandoverMaxTokenBytes = 512;
// The longest body of a frame: the message and both tokens with their names.
constexpr std::size_t kHandoverMaxBodyBytes = kHandoverMaxBytes + 2 * (16 + kHandoverMaxTokenBytes);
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

// What a copy started later hands over: its argument, and the desktop's token that lets the
// running window come to the front.
struct HandoverMessage {
    std::string argument;
    ActivationToken token;
    bool operator==(const HandoverMessage&) const = default;
};

// The bytes on the wire: a tag, the length of the body (4 bytes, most significant first) and
// the body: the argument, then for each token a zero byte, "wayland=" or "x11=" and the token.
// Empty when the argument is empty, too long or holds a zero byte, or a token is too long or
// holds anything but printable ASCII without blanks.
std::string HandoverFrame(const std::string& argument, const ActivationToken& token = {});
enum class FrameRead { NeedMore, Complete, Malformed };
// Reads what has arrived so far: Complete (message set) only for exactly one whole frame that
// HandoverFrame could have written.
FrameRead ReadHandoverFrame(const std::string& bytes, HandoverMessage& message);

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
    std::function<void(const HandoverMessage& message)> onMessage;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The sender's side needs no toolkit object: it also runs before the application object exists.

// Taken: a process of this user has answered for it. Unanswered: a process of this user holds
// the whole message, unanswered when the time was up; it takes it when it comes to it, so it
// must not be sent again. NotTaken: nobody of this user took it.
enum class Handed { Taken, Unanswered, NotTaken };
// Sends one message to the copy that holds the channel and waits for its receipt. Never waits
// longer than timeoutMs in all.
Handed SendHandover(const std::string& scope, const HandoverMessage& message,
                    int timeoutMs = kHandoverSendTimeoutMs);
// An argument without a token; true when Taken.
bool HandOver(const std::string& scope, const std::string& argument,
              int timeoutMs = kHandoverSendTimeoutMs);

// Whether a process of this user holds the channel; connects and leaves without sending.
bool ChannelHeldByThisUser(const std::string& scope, int timeoutMs = kHandoverSendTimeoutMs);

}  // namespace kefan
