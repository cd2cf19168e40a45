// Copies of the real program against the demo server: what a copy started later hands to the
// running one, and what keeps a second copy out.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../support/bencoder.h"
#include "../support/channel_client.h"
#include "../support/process.h"
#include "../support/sha1hex.h"
#include "../support/tempfile.h"
#include "../support/wait.h"
#include "demoserver.h"
#include "platform/instance/handover.h"

namespace {

namespace fs = std::filesystem;
using namespace bencoder;

const std::string kMagnet = "magnet:?xt=urn:btih:";
const std::string kLink = kMagnet + "0123456789abcdef0123456789abcdef01234567";
const std::string kOther = kMagnet + "89abcdef0123456789abcdef0123456789abcdef";
// What a request the running window sends just after a sign may take to reach the server.
constexpr int kGraceMs = 300;

void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

class Copies : public ::testing::Test {
protected:
    void SetUp() override {
        DemoServer::Options options{QStringLiteral(KEFAN_DEMO_SAMPLE),
                                    QString::fromStdString(home.Path().string()), QString(), 0};
        server = std::make_unique<DemoServer>(options);
        server->SetPlayObserver([this](const std::string& link) { plays.push_back(link); });
        port = server->Listen();
        ASSERT_NE(port, 0);
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        fs::create_directories(driver());
        scope = (runtime() / "cvp").string();
    }
    void TearDown() override {
        for (pid_t pid : started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    fs::path runtime() const { return home.Path() / "runtime"; }
    fs::path driver() const { return home.Path() / "driver"; }

    // A platform no toolkit has: a copy that gets as far as starting the toolkit ends at once
    // with an abort, before it builds any window or starts the browser engine.
    static constexpr const char* kNoPlatform = "kefan-test-no-such-platform";

    pid_t Start(const std::vector<std::string>& arguments = {}, const std::string& folder = "",
                const std::string& platform = "offscreen") {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const pid_t pid =
            SpawnProgram(KEFAN_PATH, arguments,
                         {{"XDG_RUNTIME_DIR", runtime().string()},
                          {"XDG_CACHE_HOME", (home.Path() / "cache").string()},
                          {"XDG_DATA_HOME", (home.Path() / "data").string()},
                          {"XDG_CONFIG_HOME", (home.Path() / "config").string()},
                          {"QT_QPA_PLATFORM", platform},
                          {"KEFAN_CONFIG_SERVER_HOST", host},
                          {"KEFAN_PARSING_SERVICE_HOST", host},
                          {"KEFAN_MAKER_WEB_HOST", host},
                          {"KEFAN_PORTAL_HOST", host},
                          {"KEFAN_BT_SEARCH_HOST", host},
                          {"LD_PRELOAD", DRIVER_PATH},
                          {"ASAN_OPTIONS", Outer("ASAN_OPTIONS") + ":verify_asan_link_order=0"},
                          {"KEFAN_TEST_DRIVER", driver().string()}},
                         folder);
        EXPECT_GT(pid, 0);
        started.push_back(pid);
        return pid;
    }

    // The first copy, once it holds the channel.
    pid_t StartFirst(const std::vector<std::string>& arguments = {}) {
        const pid_t first = Start(arguments);
        EXPECT_TRUE(WaitFor(
            [&] {
                ChannelClient probe;
                return probe.Connect(kefan::HandoverChannelName(scope));
            },
            60000));
        return first;
    }

    // Exit code, or -1 while still running after the wait; the demo server answers meanwhile.
    int WaitExit(pid_t pid, int ms) {
        int code = -1;
        WaitFor(
            [&] {
                if (code < 0) code = ExitCodeIfEnded(pid);
                return code >= 0;
            },
            ms);
        if (code >= 0) std::erase(started, pid);
        return code;
    }

    bool Played(const std::string& link, int times = 1, int ms = 60000) {
        return WaitFor([&] { return std::count(plays.begin(), plays.end(), link) >= times; }, ms);
    }
    // Waits until the running window's player pane has ended at least this many loads and has
    // none under way. The driver answers from the window's loop, so the window has taken in
    // what reached it before.
    bool PlayerPaneSettled(int loads = 0) {
        return WaitFor(
            [&] {
                int begun = 0;
                int ended = 0;
                const std::string report = Report("loads 超文本浏览框2");
                return std::sscanf(report.c_str(), "started=%d ended=%d", &begun, &ended) == 2 &&
                       ended >= loads && ended >= begun;
            },
            60000);
    }
    // True when nothing more plays: the player pane has settled, and a request the window sent
    // just then has had a grace to arrive. Nothing tells that a play will not come; the grace
    // bounds the wait.
    bool NothingMorePlays() {
        const std::size_t before = plays.size();
        const bool settled = PlayerPaneSettled();
        RunEventsFor(kGraceMs);
        return settled && plays.size() == before;
    }

    // Tells the driver in the program to run a command and waits until it has.
    bool Drive(const std::string& command) {
        { std::ofstream(driver() / "command.part") << command; }
        fs::rename(driver() / "command.part", driver() / "command");
        return WaitFor([&] { return !fs::exists(driver() / "command"); }, 20000);
    }
    std::string Report(const std::string& command = "report") {
        fs::remove(driver() / "report");
        if (!Drive(command)) return "no report";
        WaitFor([&] { return fs::exists(driver() / "report"); }, 5000);
        std::ifstream in(driver() / "report");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool LockHeld() const { return LockHeldElsewhere(scope); }

    static std::string Outer(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }

    TempDir home;
    std::unique_ptr<DemoServer> server;
    quint16 port = 0;
    std::vector<std::string> plays;
    std::vector<pid_t> started;
    std::string scope;
};

// Each way a desktop passes a link or a file: the second copy ends with 0, the running window
// plays it and comes to the front from the task bar.
TEST_F(Copies, ArgumentsReachTheRunningWindow) {
    const std::string info = D({{"length", I(734003200)},
                                {"name", S("影片 1.mkv")},
                                {"piece length", I(1048576)},
                                {"pieces", S(std::string(700 * 20, 'p'))}});
    const fs::path folder = home.Path() / "下载 目录";
    fs::create_directories(folder);
    std::ofstream(folder / "影片 1.torrent", std::ios::binary) << D({{"info", info}});
    const std::string hashed = kMagnet + Sha1Hex(info);
    const std::string encoded = folder.string() + "/%E5%BD%B1%E7%89%87%201.torrent";

    const pid_t first = StartFirst();
    struct Case {
        const char* name;
        std::string argument;
        std::string folder;  // where the second copy starts
        std::string plays;
    };
    const std::vector<Case> cases = {
        {"a magnet link", kLink, "", kLink},
        {"an ed2k link", "ed2k://|file|a.avi|1|0|/", "", "ed2k://|file|a.avi|1|0|/"},
        {"a torrent's full path", (folder / "影片 1.torrent").string(), "", hashed},
        {"a torrent's path relative to the second copy", "影片 1.torrent", folder.string(), hashed},
        {"a file URL", "file://" + encoded, "", hashed},
        {"a file URL with a host", "file://localhost" + encoded, "", hashed},
        {"a file URL to a file that is gone", "file://" + folder.string() + "/gone.torrent", "",
         kMagnet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Drive("minimize"));
        const int before = static_cast<int>(std::count(plays.begin(), plays.end(), c.plays));
        const pid_t second = Start({c.argument}, c.folder);
        EXPECT_EQ(WaitExit(second, 60000), 0);
        EXPECT_TRUE(Played(c.plays, before + 1));
        EXPECT_EQ(Report(), "minimized=0 visible=1 active=1");
    }
    EXPECT_EQ(WaitExit(first, 100), -1) << "the first copy runs on";
    EXPECT_TRUE(LockHeld());
}

// A copy started while another runs finds it before it starts the toolkit: run without any
// platform to show a window on, it still hands its argument over and ends with 0, whether the
// running copy is idle or stopped for a while (its user-interface thread blocked). One stopped
// past the sender's wait still plays it, once, when it comes back. With nobody running, the
// same copy gets as far as the toolkit and fails: the check cannot pass by itself.
TEST_F(Copies, ASecondCopyHandsOverBeforeItStartsTheToolkit) {
    // The copy that aborts leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    pid_t first = StartFirst();
    struct Case {
        const char* name;
        std::string argument;  // empty: none
        int stoppedMs;         // how long the running copy is stopped from the second's start
        bool running;
    };
    const std::vector<Case> cases = {
        {"a link, the running copy idle", kLink, 0, true},
        {"no argument, the running copy idle", "", 0, true},
        {"a link, the running copy stopped a while", kOther, 1500, true},
        {"no argument, the running copy stopped a while", "", 1500, true},
        {"a link, the running copy stopped past the sender's wait", kLink,
         kefan::kHandoverSendTimeoutMs + 1500, true},
        {"a link, nobody running", kOther, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.running && first > 0) {
            ::kill(first, SIGKILL);
            EXPECT_EQ(WaitExit(first, 10000), 128 + SIGKILL);
            first = -1;
        }
        const std::size_t before = plays.size();
        const auto earlier = static_cast<int>(std::count(plays.begin(), plays.end(), c.argument));
        if (c.stoppedMs > 0) ::kill(first, SIGSTOP);
        std::vector<std::string> arguments;
        if (!c.argument.empty()) arguments.push_back(c.argument);
        const pid_t second = Start(arguments, "", kNoPlatform);
        if (c.stoppedMs > 0) {
            RunEventsFor(c.stoppedMs);  // the stop's length is what is tried
            ::kill(first, SIGCONT);
        }
        const int code = WaitExit(second, 60000);
        if (!c.running) {
            EXPECT_EQ(code, 128 + SIGABRT) << "no platform to start the toolkit on";
            continue;
        }
        EXPECT_EQ(code, 0);
        if (c.argument.empty()) {
            EXPECT_TRUE(NothingMorePlays());
        } else {
            EXPECT_TRUE(Played(c.argument, earlier + 1));
            EXPECT_TRUE(NothingMorePlays());
            EXPECT_EQ(plays.size(), before + 1);
        }
        EXPECT_EQ(WaitExit(first, 100), -1) << "the first copy runs on";
    }
}

// Copies started together, or one while the other is still starting and reading its
// configuration: one runs on and the other ends with 0, and the link plays once, in whichever
// runs.
TEST_F(Copies, CopiesStartedTogetherEndAsOne) {
    struct Case {
        const char* name;
        int gapMs;  // from the first start to the second
    };
    const std::vector<Case> cases = {
        {"at once", 0},
        {"a moment apart", 300},
        {"while the first starts", 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plays.clear();
        const pid_t first = Start();
        if (c.gapMs > 0) RunEventsFor(c.gapMs);  // the gap is what is tried
        const pid_t second = Start({kLink});
        int firstCode = -1;
        int secondCode = -1;
        WaitFor(
            [&] {
                if (firstCode < 0) firstCode = ExitCodeIfEnded(first);
                if (secondCode < 0) secondCode = ExitCodeIfEnded(second);
                return firstCode >= 0 || secondCode >= 0;
            },
            60000);
        EXPECT_TRUE((firstCode == 0) != (secondCode == 0)) << firstCode << " " << secondCode;
        const pid_t runs = firstCode == 0 ? second : first;
        std::erase(started, firstCode >= 0 ? first : second);
        EXPECT_TRUE(Played(kLink));
        EXPECT_TRUE(NothingMorePlays());
        EXPECT_EQ(plays, std::vector<std::string>{kLink});
        EXPECT_EQ(WaitExit(runs, 100), -1) << "one copy runs on";
        EXPECT_TRUE(LockHeld());
        ::kill(runs, SIGKILL);
        WaitExit(runs, 10000);
    }
}

// The first copy takes the same forms: a relative path is meant from where it was started, not
// from the program's folder it moves into.
TEST_F(Copies, TheFirstCopyTakesTheSameForms) {
    const std::string info = D({{"length", I(5)}, {"name", S("b")}});
    const fs::path folder = home.Path() / "种子";
    fs::create_directories(folder);
    std::ofstream(folder / "b c.torrent", std::ios::binary) << D({{"info", info}});
    struct Case {
        const char* name;
        std::string argument;
    };
    const std::vector<Case> cases = {
        {"a relative path", "b c.torrent"},
        {"a file URL", "file://" + folder.string() + "/b%20c.torrent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plays.clear();
        const pid_t first = Start({c.argument}, folder.string());
        EXPECT_TRUE(Played(kMagnet + Sha1Hex(info)));
        EXPECT_EQ(plays, std::vector<std::string>{kMagnet + Sha1Hex(info)});
        ::kill(first, SIGKILL);
        WaitExit(first, 10000);
    }
}

// Without an argument a second copy ends as ever: nothing reaches the first, also when the
// lock file was deleted under it. With one, the deleted lock file changes nothing either.
TEST_F(Copies, ADeletedLockFileLetsNoSecondCopyRun) {
    const pid_t first = StartFirst();
    struct Case {
        const char* name;
        bool deleteLock;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"no argument", false, {}},
        {"no argument, lock file deleted", true, {}},
        {"a link, lock file deleted", true, {kOther}},
        {"no argument, lock file deleted again", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.deleteLock) fs::remove(scope);
        const std::size_t before = plays.size();
        const pid_t second = Start(c.arguments);
        EXPECT_EQ(WaitExit(second, 60000), 0);
        if (c.arguments.empty()) {
            EXPECT_TRUE(NothingMorePlays());
        } else {
            EXPECT_TRUE(Played(c.arguments[0]));
            EXPECT_EQ(plays.size(), before + 1);
        }
    }
    EXPECT_EQ(WaitExit(first, 100), -1);
}

// A copy killed outright leaves nothing that keeps the next one from running: it plays its own
// argument and takes the hand-overs of the copies after it.
TEST_F(Copies, AKilledCopyLeavesNothingInTheWay) {
    const pid_t first = StartFirst({kLink});
    ASSERT_TRUE(Played(kLink));
    ::kill(first, SIGKILL);
    EXPECT_EQ(WaitExit(first, 10000), 128 + SIGKILL);

    const pid_t next = Start({kOther});
    EXPECT_TRUE(Played(kOther));
    EXPECT_EQ(WaitExit(next, 100), -1) << "the new copy is the running copy";
    EXPECT_TRUE(LockHeld());

    const pid_t third = Start({kLink});
    EXPECT_EQ(WaitExit(third, 60000), 0);
    EXPECT_TRUE(Played(kLink, 2));
}

// Clients that say nothing, stop half-way or send too much: the running window keeps taking
// hand-overs meanwhile, they are dropped unanswered and nothing plays for them.
TEST_F(Copies, SilentAndOversizedClientsChangeNothing) {
    const pid_t first = StartFirst();
    const std::string name = kefan::HandoverChannelName(scope);
    ChannelClient silent;
    ASSERT_TRUE(silent.Connect(name));
    ChannelClient halfway;
    ASSERT_TRUE(halfway.Connect(name));
    ASSERT_TRUE(halfway.Send(kefan::HandoverFrame(kLink).substr(0, 12)));

    // A copy started meanwhile gets through.
    const pid_t second = Start({kOther});
    EXPECT_EQ(WaitExit(second, 60000), 0);
    EXPECT_TRUE(Played(kOther));
    for (ChannelClient* client : {&silent, &halfway}) {
        const ChannelClient::Reply reply =
            client->Answer(kefan::kHandoverReadTimeoutMs + 3000, Pump);
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.bytes, "");
    }

    const std::string head = HandoverHead(kefan::kHandoverMaxBodyBytes + 1);
    const std::string longest =
        kLink + "&dn=" + std::string(kefan::kHandoverMaxBytes - kLink.size() - 4, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"a length one over the limit", head + std::string(4096, 'a'), false},
        {"a body past its length", kefan::HandoverFrame(longest) + std::string(1 << 20, 'a'),
         false},
        {"a stranger's bytes", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"the largest message", kefan::HandoverFrame(longest), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelClient client;
        ASSERT_TRUE(client.Connect(name));
        client.Send(c.bytes);
        const ChannelClient::Reply reply =
            client.Answer(kefan::kHandoverReadTimeoutMs + 3000, Pump);
        EXPECT_TRUE(reply.closed);
        EXPECT_EQ(reply.bytes.size(), c.taken ? 1u : 0u);
    }
    EXPECT_EQ(std::count(plays.begin(), plays.end(), kLink), 0);
    EXPECT_EQ(WaitExit(first, 100), -1);
}

// Only the user's own processes hand anything over: a process of another user that connects
// (the channel's name is not a file, so nothing else keeps it out) is refused, and the same
// message from this user plays.
TEST_F(Copies, AnotherUsersConnectionIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
    const pid_t first = StartFirst();
    const std::string name = kefan::HandoverChannelName(scope);
    const std::string frame = kefan::HandoverFrame(kLink);
    struct Case {
        const char* name;
        uid_t uid;
        int expected;  // 0 refused without an answer, 1 taken, 2 no connection
    };
    const std::vector<Case> cases = {
        {"nobody", 65534, 0},
        {"this user", ::geteuid(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = plays.size();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only system calls from here on: the test process has threads.
            if (c.uid != ::geteuid() &&
                (::setgroups(0, nullptr) != 0 || ::setgid(c.uid) != 0 || ::setuid(c.uid) != 0)) {
                ::_exit(3);
            }
            ChannelClient client;
            if (!client.Connect(name) || !client.Send(frame)) ::_exit(2);
            const ChannelClient::Reply reply = client.Answer(kefan::kHandoverReadTimeoutMs + 3000);
            ::_exit(reply.closed && reply.bytes.empty() ? 0 : reply.bytes.size() == 1 ? 1 : 4);
        }
        EXPECT_EQ(WaitExit(child, 20000), c.expected);
        if (c.expected == 1) {
            EXPECT_TRUE(Played(kLink));
        } else {
            EXPECT_TRUE(NothingMorePlays());
            EXPECT_EQ(plays.size(), before);
        }
    }
    EXPECT_EQ(WaitExit(first, 100), -1);
}

}  // namespace

namespace {

// A torrent given at start loads the player page behind the landing picture; 播放 uncovers the
// pane and loads it once more. One press is one request, whenever it comes.
TEST_F(Copies, OnePressOfPlayIsOneRequest) {
    const std::string info = D({{"length", I(5)},
                                {"name", S("a")},
                                {"piece length", I(16384)},
                                {"pieces", S(std::string(20, 'p'))}});
    const TempFile torrent(D({{"info", info}}));
    struct Case {
        const char* name;
        std::string argument;
        std::string plays;
        bool pressOnceIn;  // else at once after the start's own request
    };
    const std::vector<Case> cases = {
        {"a torrent, pressed while its page loads", torrent.Path(), kMagnet + Sha1Hex(info), false},
        {"a torrent, pressed once its page is in", torrent.Path(), kMagnet + Sha1Hex(info), true},
        {"a link, pressed once its page is in", kLink, kLink, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plays.clear();
        const pid_t first = StartFirst({c.argument});
        ASSERT_TRUE(Played(c.plays));
        if (c.pressOnceIn) {
            ASSERT_TRUE(PlayerPaneSettled(1));
        }
        ASSERT_TRUE(Drive("click 播放"));
        EXPECT_TRUE(Played(c.plays, 2));
        EXPECT_TRUE(NothingMorePlays());
        EXPECT_EQ(plays, std::vector<std::string>(2, c.plays));
        ::kill(first, SIGKILL);
        WaitExit(first, 10000);
    }
}

}  // namespace
