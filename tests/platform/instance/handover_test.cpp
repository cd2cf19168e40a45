// The channel between copies of the program: the frame a sender writes, what a receiver drops,
// and the start argument as the desktop passes it.

#include "platform/instance/handover.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../support/channel_client.h"
#include "../support/tempfile.h"
#include "../support/wait.h"
#include "platform/core/unit.h"
#include "platform/instance/startargument.h"

using namespace kefan;

namespace {

// A magnet link of 60 characters: the argument the channel tests send. It is neither a path nor a
// file URL, so `StartArgumentFrom` hands it back unchanged and `NamesLocalFile` says no to it.
const std::string kLink = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

TEST(HandoverFrame, MessagesUpToTheLimitGoThroughWhole) {
    // 255 and 256 lie on either side of the point where the length needs a second byte, so a
    // length written with its bytes in the wrong order shows here. The last two sizes sit just
    // below the limit and on it.
    for (const std::size_t size : {std::size_t{1}, std::size_t{255}, std::size_t{256},
                                   std::size_t{4096}, kHandoverMaxBytes - 1, kHandoverMaxBytes}) {
        SCOPED_TRACE(size);
        std::string message(size, 'a');
        // Different bytes at the two ends make a message that is shifted or cut visible in the
        // comparison. At size 1 both writes hit the same byte and the message is "z".
        message.front() = 'm';
        message.back() = 'z';
        const std::string frame = HandoverFrame(message);
        EXPECT_EQ(frame, HandoverHead(static_cast<std::uint32_t>(size)) + message);
        HandoverMessage read;
        EXPECT_EQ(ReadHandoverFrame(frame, read), FrameRead::Complete);
        EXPECT_EQ(read, (HandoverMessage{message, {}}));
    }
    // A refusal is an empty frame. The zero byte is refused because it separates the argument from
    // its tokens in the body; the explicit length 3 keeps it in the string, which would otherwise
    // end at "a".
    for (const std::string& refused :
         {std::string(), std::string(kHandoverMaxBytes + 1, 'a'), std::string("a\0b", 3)}) {
        EXPECT_EQ(HandoverFrame(refused), "") << refused.size();
    }
}

// A token goes after the argument; a frame without one is the frame of before.
TEST(HandoverFrame, TokensTravelWithTheArgument) {
    const std::string longest(kHandoverMaxTokenBytes, 't');
    const std::string argument(kHandoverMaxBytes, 'a');
    struct Case {
        const char* name;
        ActivationToken token;
        std::string body;  // after the argument; empty: refused
    };
    // Each token goes as a zero byte, its name, "=" and its value, with wayland before x11. The
    // lengths are given because the bodies start with a zero byte: 1 + 8 + 7 = 16 for the first, 1
    // + 4 + 16 = 21 for the second.
    const std::vector<Case> cases = {
        {"a Wayland token", {"w-1_2:3", ""}, std::string("\0wayland=w-1_2:3", 16)},
        {"an X11 startup id", {"", "host-1-2_TIME345"}, std::string("\0x11=host-1-2_TIME345", 21)},
        {"both", {"w", "x"}, std::string("\0wayland=w\0x11=x", 16)},
        {"the longest of both",
         {longest, longest},
         std::string(1, '\0') + "wayland=" + longest + '\0' + "x11=" + longest},
        {"a token one too long", {longest + "t", ""}, ""},
        {"a blank in a token", {"a b", ""}, ""},
        {"a control character in a token", {"", "a\tb"}, ""},
        {"a zero byte in a token", {std::string("a\0b", 3), ""}, ""},
        {"a byte past ASCII in a token", {"", "a\xE9"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string frame = HandoverFrame(argument, c.token);
        // `HandoverFrame` refuses the whole frame for one bad token and does not drop the token by
        // itself. Leaving a token behind is done on the way through `SendHandover`, as the channel
        // test below shows.
        if (c.body.empty()) {
            EXPECT_EQ(frame, "");
            continue;
        }
        const std::string body = argument + c.body;
        // The length in the head covers argument and tokens together, so it may exceed
        // `kHandoverMaxBytes`. The bound for it is `kHandoverMaxBodyBytes`, which has to hold the
        // longest argument with both longest tokens.
        EXPECT_EQ(frame, HandoverHead(static_cast<std::uint32_t>(body.size())) + body);
        EXPECT_LE(body.size(), kHandoverMaxBodyBytes);
        HandoverMessage read;
        EXPECT_EQ(ReadHandoverFrame(frame, read), FrameRead::Complete);
        EXPECT_EQ(read, (HandoverMessage{argument, c.token}));
    }
}

// `ReadHandoverFrame` is given whatever has arrived so far. NeedMore means that more bytes could
// still make a valid frame; Malformed means that none could, so a receiver can drop the sender
// without waiting for the rest.
TEST(HandoverFrame, WhatArrivesIsJudgedAsEarlyAsItCanBe) {
    const std::string frame = HandoverFrame("abc");
    // Puts a correct head before any body, so that in the cases built with it only the content of
    // the body can be the reason for the refusal.
    const auto framed = [](const std::string& body) {
        return HandoverHead(static_cast<std::uint32_t>(body.size())) + body;
    };
    // A string holding one zero byte. Adding the literal "\0" to a string would add nothing, since
    // it is read as an empty C string.
    const std::string z(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        FrameRead expected;
    };
    // Tag and length take four bytes each, so seven bytes of a head still need more, while a
    // length of zero or over the limit is refused on the head alone. The message too long beside a
    // short token has a body of `kHandoverMaxBytes` + 1 + 1 + 5 bytes, which is within the body's
    // limit: only the check of the argument's own length can catch it.
    const std::vector<Case> cases = {
        {"nothing yet", "", FrameRead::NeedMore},
        {"the start of the tag", "KF", FrameRead::NeedMore},
        {"a stranger's first byte", "G", FrameRead::Malformed},
        {"another tag", "KFH2", FrameRead::Malformed},
        {"a length not yet whole", HandoverHead(3).substr(0, 7), FrameRead::NeedMore},
        {"a zero length", HandoverHead(0), FrameRead::Malformed},
        {"a length one over the limit", HandoverHead(kHandoverMaxBodyBytes + 1),
         FrameRead::Malformed},
        {"the largest length", HandoverHead(0xFFFFFFFF), FrameRead::Malformed},
        {"a message one byte short", frame.substr(0, frame.size() - 1), FrameRead::NeedMore},
        {"a byte after the message", frame + "x", FrameRead::Malformed},
        {"a zero byte in the message", HandoverHead(3) + std::string("a\0b", 3),
         FrameRead::Malformed},
        {"a message too long beside a short token",
         framed(std::string(kHandoverMaxBytes + 1, 'a') + z + "x11=x"), FrameRead::Malformed},
        {"a token and no message", framed(z + "wayland=w"), FrameRead::Malformed},
        {"a zero byte and nothing after it", framed("abc" + z), FrameRead::Malformed},
        {"an empty token", framed("abc" + z + "wayland="), FrameRead::Malformed},
        {"a token of another name", framed("abc" + z + "mir=w"), FrameRead::Malformed},
        {"a token twice", framed("abc" + z + "x11=a" + z + "x11=b"), FrameRead::Malformed},
        {"the tokens the other way round", framed("abc" + z + "x11=a" + z + "wayland=b"),
         FrameRead::Malformed},
        {"a blank in a token", framed("abc" + z + "x11=a b"), FrameRead::Malformed},
        {"a token one too long",
         framed("abc" + z + "x11=" + std::string(kHandoverMaxTokenBytes + 1, 't')),
         FrameRead::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, tokens included, to show that the output is written only for a
        // Complete frame. A reader that stored the argument before it judged the tokens would fail
        // here.
        HandoverMessage message{"untouched", {"w", "x"}};
        EXPECT_EQ(ReadHandoverFrame(c.bytes, message), c.expected);
        EXPECT_EQ(message, (HandoverMessage{"untouched", {"w", "x"}}));
    }
}

// A folder with two files, one with a UTF-8 name and a blank, one whose name is not valid UTF-8
// (C4 opens a two-byte character, but E3 cannot continue it). The folder "sub" exists so that a
// path through "sub/.." can be resolved; "gone.torrent" is deliberately not created.
class StartArgument : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.Path() / "sub");
        for (const std::string& name :
             {std::string("影片 1.torrent"), std::string("\xC4\xE3.torrent")}) {
            std::ofstream(dir.Path() / name) << "d4:infodee";
        }
    }
    std::string At(const std::string& name) const { return (dir.Path() / name).string(); }
    TempDir dir;
};

TEST_F(StartArgument, FileUrlsAndRelativePathsBecomeLocalPaths) {
    const std::string folder = dir.Path().string();
    // The percent-encoded UTF-8 bytes of "影片 1.torrent": three bytes for each of the two
    // characters and %20 for the blank.
    const std::string encoded = "%E5%BD%B1%E7%89%87%201.torrent";
    struct Case {
        std::string given;
        std::string taken;
    };
    // A file URL becomes a path when its host is empty or localhost, whether or not the file
    // exists. Another host, a URL without slashes or an encoded zero byte leaves the argument as
    // given. A relative name is looked up in the folder and replaced only if it is there:
    // "gone.torrent" stays as it is, though the URL of the same file is turned into a path.
    const std::vector<Case> cases = {
        {"file://" + folder + "/" + encoded, At("影片 1.torrent")},
        {"FILE://" + folder + "/" + encoded, At("影片 1.torrent")},
        {"file://localhost" + folder + "/" + encoded, At("影片 1.torrent")},
        // Not a name the desktop encodes as UTF-8: the bytes reach the system as they are.
        {"file://" + folder + "/%C4%E3.torrent", At("\xC4\xE3.torrent")},
        // A file that is gone is still a file: it takes the torrent's road and reads as unreadable.
        {"file://" + folder + "/gone.torrent", At("gone.torrent")},
        {"file://server/share/x.torrent", "file://server/share/x.torrent"},
        {"file:x.torrent", "file:x.torrent"},
        {"file:///a%00b.torrent", "file:///a%00b.torrent"},
        {"影片 1.torrent", At("影片 1.torrent")},
        {"sub/../影片 1.torrent", At("影片 1.torrent")},
        {"\xC4\xE3.torrent", At("\xC4\xE3.torrent")},
        {"gone.torrent", "gone.torrent"},
        {At("影片 1.torrent"), At("影片 1.torrent")},
        {kLink, kLink},
        {"http://v.test/a.mp4?x=1&y=2", "http://v.test/a.mp4?x=1&y=2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(StartArgumentFrom(c.given, folder), c.taken);
    }
}

// An absolute path counts even when the file is gone, so it can be reported as an unreadable file.
// A relative name that leads to nothing does not count, and neither do links with a scheme.
TEST_F(StartArgument, LocalFilesAreTheAbsoluteAndTheExisting) {
    EXPECT_TRUE(NamesLocalFile(At("影片 1.torrent")));
    EXPECT_TRUE(NamesLocalFile(At("gone.torrent")));
    EXPECT_FALSE(NamesLocalFile(kLink));
    EXPECT_FALSE(NamesLocalFile("ed2k://|file|a.avi|1|0|/"));
    EXPECT_FALSE(NamesLocalFile("gone.torrent"));
}

// A server of the channel in this process, with a sender on a thread of its own (a sender
// blocks until the receipt, which this thread's event loop gives).
class Channel : public ::testing::Test {
protected:
    // The scope lies in a temporary folder of this test, so the channel's name does not meet that
    // of a running copy or of another test. Senders start only in the test bodies, after the
    // handler is set.
    void SetUp() override {
        scope = (dir.Path() / "cvp").string();
        ASSERT_EQ(server.Start(scope), HandoverServer::Listen::Listening);
        server.onMessage = [this](const HandoverMessage& message) {
            received.push_back(message.argument);
            tokens.push_back(message.token);
        };
    }
    // The threads are joined first because they use `scope` and the limits, and because destroying
    // a thread that is still joinable ends the program. Joining does not turn the event loop that
    // gives the receipts, so a test waits for a sender's result before it returns.
    void TearDown() override {
        for (auto& thread : senders) thread.join();
        SetHandoverLimitsForTests(m_limits);
    }

    // The read time-out for senders that connect from now on; returns it.
    int ShortenReadTimeout(int ms) {
        // Starts from the saved limits, not the current ones, so the read time-out is the only
        // value that differs however often this is called.
        HandoverLimits limits = m_limits;
        limits.readTimeoutMs = ms;
        SetHandoverLimitsForTests(limits);
        return ms;
    }

    // Starts a sender; its answer lands in the returned flag once it is done.
    std::shared_ptr<std::atomic<int>> Send(const std::string& message,
                                           const ActivationToken& token = {}) {
        // -1 while the sender is at work, then 1 for Taken and 0 for any other outcome. The flag
        // is shared because a failed ASSERT may end the test body while the thread still has to
        // write to it.
        auto result = std::make_shared<std::atomic<int>>(-1);
        senders.emplace_back([this, message, token, result] {
            *result = SendHandover(scope, {message, token}) == Handed::Taken ? 1 : 0;
        });
        return result;
    }
    // Turns this thread's event loop for at most 5 ms. The server lives on this thread, so a wait
    // for its reply has to keep calling this or the reply would not come.
    static void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

    TempDir dir;
    std::string scope;
    HandoverServer server;
    std::vector<std::string> received;
    std::vector<ActivationToken> tokens;
    std::vector<std::thread> senders;

private:
    // Read while the fixture is constructed, before a test can change the limits, and put back in
    // `TearDown`.
    const HandoverLimits m_limits = CurrentHandoverLimits();
};

TEST_F(Channel, OneHolderPerScope) {
    HandoverServer second;
    EXPECT_EQ(second.Start(scope), HandoverServer::Listen::Taken);
    TempDir other;
    EXPECT_EQ(second.Start((other.Path() / "cvp").string()), HandoverServer::Listen::Listening);
    // `second` is released from the other scope before it is started again on the first one, which
    // is free only after `server.Stop()`.
    second.Stop();
    server.Stop();
    EXPECT_EQ(second.Start(scope), HandoverServer::Listen::Listening)
        << "the name goes with its holder";
    EXPECT_FALSE(server.Listening());
}

TEST_F(Channel, MessagesArriveWholeAndLargeOnesAreRefusedBySender) {
    const std::string longest = "http://v.test/" + std::string(kHandoverMaxBytes - 14, 'a');
    const std::string token(kHandoverMaxTokenBytes, 't');
    struct Case {
        std::string message;
        ActivationToken token;
        bool delivered;
        ActivationToken arrives;
    };
    const std::vector<Case> cases = {
        {kLink, {}, true, {}},
        {"/tmp/影片.torrent", {}, true, {}},
        {longest, {}, true, {}},
        {kLink, {"wayland-token", ""}, true, {"wayland-token", ""}},
        {longest, {token, token}, true, {token, token}},
        {longest + "a", {}, false, {}},
        // A token the frame cannot carry is left behind, the argument is not.
        {kLink, {"w", "id with blanks"}, true, {"w", ""}},
        {kLink, {token + "t", "x"}, true, {"", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        received.clear();
        tokens.clear();
        auto result = Send(c.message, c.token);
        ASSERT_TRUE(WaitFor([&] { return *result >= 0; }, 10000));
        EXPECT_EQ(*result, c.delivered ? 1 : 0);
        if (c.delivered) {
            // The receipt and the handing on are separate steps: the sender may have its answer
            // before `onMessage` has run, so the message needs a wait of its own.
            EXPECT_TRUE(WaitFor([&] { return !received.empty(); }, 2000));
            EXPECT_EQ(received, std::vector<std::string>{c.message});
            EXPECT_EQ(tokens, std::vector<ActivationToken>{c.arrives});
        } else {
            // A message sent after it arrives; the refused one, had it gone, would be ahead.
            auto next = Send(kLink);
            ASSERT_TRUE(WaitFor([&] { return *next >= 0 && !received.empty(); }, 10000));
            EXPECT_EQ(received, std::vector<std::string>{kLink});
        }
    }
}

// A message that comes while a handler waits (a message box's loop, a blocking read) is answered
// at once but handed on only once that handler is over, in order; a flood keeps the newest.
TEST_F(Channel, MessagesWaitUntilTheRunningHandlerIsOver) {
    struct Case {
        const char* name;
        // Runs the function it is given inside the state under test, so that the messages are sent
        // and answered while that state lasts.
        std::function<void(const std::function<void()>&)> around;
        int messages;
    };
    const std::vector<Case> cases = {
        {"inside a handler", [](const std::function<void()>& wait) { Dispatch(wait); }, 1},
        {"inside a blocking wait",
         [](const std::function<void()>& wait) {
             // Named so that it lives until the lambda returns; a temporary would be gone before
             // `wait` runs.
             const BlockingWait blocking;
             wait();
         },
         1},
        {"several inside a handler", [](const std::function<void()>& wait) { Dispatch(wait); }, 3},
        {"more than are kept", [](const std::function<void()>& wait) { Dispatch(wait); },
         kHandoverMaxPending + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        std::vector<std::string> sent;
        bool handlerSeenInside = false;
        server.onMessage = [&](const HandoverMessage& message) {
            // Set when a message is handed on while no handler is running. It has to stay false:
            // each message must arrive inside a handler of its own, in the case of the blocking
            // wait too.
            handlerSeenInside |= !HandlerRunning();
            received.push_back(message.argument);
        };
        c.around([&] {
            for (int i = 0; i < c.messages; ++i) {
                // The number tells the messages apart. Each one is answered before the next is
                // sent, so the order of arrival is fixed and can be compared.
                sent.push_back(kLink + "&dn=" + std::to_string(i));
                auto result = Send(sent.back());
                ASSERT_TRUE(WaitFor([&] { return *result >= 0; }, 10000));
                EXPECT_EQ(*result, 1) << "answered while the handler waits";
            }
            // Each was handed on, or held back, by a timer started as it was answered.
            ASSERT_TRUE(RunTimersDueNow());
            EXPECT_TRUE(received.empty());
        });
        // With `kHandoverMaxPending` + 3 messages sent, `kept` is `kHandoverMaxPending`; the
        // comparison then starts at index 3, and the messages numbered 0 to 2 are the ones
        // dropped.
        const std::size_t kept = std::min<std::size_t>(sent.size(), kHandoverMaxPending);
        // What was dropped was dropped as it came, before the handler was over.
        EXPECT_TRUE(WaitFor([&] { return received.size() >= kept; }, 2000));
        EXPECT_EQ(received, std::vector<std::string>(sent.end() - kept, sent.end()));
        EXPECT_FALSE(handlerSeenInside) << "each message is a handler of its own";
    }
}

// A running copy from before tokens travelled knows only frames without them: it drops one
// with a token unanswered, and the sender hands the argument over without it.
TEST(HandoverToAnOlderCopy, TheArgumentGoesWithoutTheToken) {
    TempDir dir;
    const std::string scope = (dir.Path() / "cvp").string();
    const std::string name = HandoverChannelName(scope);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The first byte of `sun_path` stays zero, which on Linux puts the name in the abstract
    // namespace: no file is made, and the name goes with the socket.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // In an abstract name every byte within the given size counts, so the size ends exactly after
    // the name. With the whole structure's size, the trailing zeros would make it a different name
    // and the sender would find nobody.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The older copy's reading: a zero byte in the body is malformed to it.
    std::vector<std::string> bodies;
    std::thread older([&] {
        // Two connections are expected: the frame with the tokens, then the one without. The
        // socket already listens before the thread starts, so a sender can connect before `accept`
        // is reached.
        for (int connection = 0; connection < 2; ++connection) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) return;
            std::string bytes;
            // Bytes 4 to 7 are the length, highest byte first. For the bare link they are 00 00 00
            // 3C, that is 60, and the frame is whole at 68 bytes. With both tokens the body has 60
            // + 22 + 15 = 97 bytes and the frame 105.
            const auto whole = [&bytes] {
                std::size_t length = 0;
                for (std::size_t i = 4; i < 8 && i < bytes.size(); ++i) {
                    length = length << 8 | static_cast<unsigned char>(bytes[i]);
                }
                return bytes.size() >= 8 && bytes.size() >= 8 + length;
            };
            char buffer[4096];
            // A stream may deliver a frame in pieces, so reading goes on until the length is met
            // or the sender closes or fails.
            while (!whole()) {
                const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
            // Cuts off the head. The minimum keeps `substr` from throwing when the connection
            // ended with fewer than eight bytes.
            bodies.push_back(bytes.substr(std::min<std::size_t>(8, bytes.size())));
            // The receipt is the single byte 06. Closing without it is what tells `SendHandover`
            // that the frame was dropped, and makes it try again without the tokens.
            if (bodies.back().find('\0') == std::string::npos) ::send(peer, "\x06", 1, 0);
            ::close(peer);
        }
    });
    const Handed handed = SendHandover(scope, {kLink, {"wayland-token", "startup-id"}});
    // `bodies` is filled by the other thread without a lock, so it is read only after the join.
    older.join();
    ::close(listener);
    EXPECT_EQ(handed, Handed::Taken);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[0].find('\0'), std::string::npos) << "first with the tokens";
    EXPECT_EQ(bodies[1], kLink);
}

TEST_F(Channel, NobodyListeningIsToldAtOnce) {
    server.Stop();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(HandOver(scope, kLink));
    EXPECT_FALSE(ChannelHeldByThisUser(scope));
    // Covers both calls together: the missing listener has to be noticed from the failed
    // connection, not from a time-out running out.
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(Channel, MalformedAndOversizedMessagesAreDroppedUnanswered) {
    // Those that wait for more bytes are dropped at the time-out.
    const int timeoutMs = ShortenReadTimeout(300);
    const std::string name = HandoverChannelName(scope);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The empty input, the half head and the message cut short (the head and 12 of the 60 bytes)
    // could still become valid and so last until the time-out. The others are malformed as they
    // stand; of two frames in a row, the second counts as bytes after the message, so not even the
    // first is taken.
    const std::vector<Case> cases = {
        {"nothing", ""},
        {"a stranger's bytes", "GET / HTTP/1.1\r\n\r\n"},
        {"half a head", HandoverHead(3).substr(0, 6)},
        {"a zero length", HandoverHead(0)},
        {"a length over the limit",
         HandoverHead(kHandoverMaxBodyBytes + 1) + std::string(1000, 'a')},
        {"a message cut short", HandoverFrame(kLink).substr(0, 20)},
        {"a body longer than its length",
         HandoverHead(kHandoverMaxBytes) + std::string(kHandoverMaxBytes + 4096, 'a')},
        {"two messages", HandoverFrame(kLink) + HandoverFrame(kLink)},
        {"a zero byte", HandoverHead(3) + std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelClient client;
        ASSERT_TRUE(client.Connect(name));
        client.Send(c.bytes);
        QElapsedTimer clock;
        clock.start();
        const ChannelClient::Reply reply = client.Answer(timeoutMs + 3000, Pump);
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.bytes, "") << "no receipt";
        EXPECT_LT(clock.elapsed(), timeoutMs + 1500);
    }
    // A message wrongly accepted would be handed on by a timer, so the timers due are run before
    // `received` is found empty.
    ASSERT_TRUE(RunTimersDueNow());
    EXPECT_TRUE(received.empty());
}

// Clients that say nothing, or stop half-way, hold no one up: a sender gets through while they
// wait, and they are dropped after the read time-out.
TEST_F(Channel, SilentClientsHoldNobodyUp) {
    // Long enough to tell the ones turned away at once from the held ones.
    const int timeoutMs = ShortenReadTimeout(1000);
    const std::string name = HandoverChannelName(scope);
    std::vector<std::unique_ptr<ChannelClient>> silent;
    // Four more than can be held at once. Every second client sends ten bytes, the head and two of
    // the message, so both the silent and the half-finished kind are among them.
    for (int i = 0; i < kHandoverMaxPending + 4; ++i) {
        silent.push_back(std::make_unique<ChannelClient>());
        ASSERT_TRUE(silent.back()->Connect(name));
        if (i % 2) silent.back()->Send(HandoverFrame(kLink).substr(0, 10));
    }
    QElapsedTimer clock;
    clock.start();
    const auto closed = [&] {
        int count = 0;
        for (auto& client : silent) count += client->ClosedNow();
        return count;
    };
    // The ones past the limit are turned away once the others are held.
    EXPECT_TRUE(WaitFor([&] { return closed() >= 4; }, 5000));
    // Exactly four: the held clients must still be open at this point, which is why the time-out
    // above is a full second.
    EXPECT_EQ(closed(), 4);

    // Once the held ones are dropped, a sender gets through; meanwhile the window's loop runs.
    auto result = Send(kLink);
    EXPECT_TRUE(WaitFor([&] { return *result >= 0; }, 10000));
    EXPECT_EQ(*result, 1);
    EXPECT_LT(clock.elapsed(), timeoutMs + 3000);
    EXPECT_TRUE(WaitFor([&] { return received.size() == 1; }, 2000));
    for (auto& client : silent) EXPECT_TRUE(client->Answer(3000, Pump).closed);
}

TEST_F(Channel, ASilentClientAloneIsDroppedAfterTheTimeOut) {
    const int timeoutMs = ShortenReadTimeout(1000);
    ChannelClient silent;
    ASSERT_TRUE(silent.Connect(HandoverChannelName(scope)));
    auto result = Send(kLink);
    EXPECT_TRUE(WaitFor([&] { return *result >= 0; }, timeoutMs + 3000));
    // The order matters: the sender already has its receipt while the silent client is still
    // connected, so the server does not serve its connections strictly one after the other.
    EXPECT_FALSE(silent.ClosedNow()) << "through before the silent one is dropped";
    EXPECT_EQ(*result, 1);
    const ChannelClient::Reply reply = silent.Answer(timeoutMs + 3000, Pump);
    EXPECT_TRUE(reply.closed);
    EXPECT_EQ(reply.bytes, "");
}

}  // namespace
