// The HTTP read against loopback servers: what counts as content and what as a failure.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "../support/config_server.h"
#include "../support/endless_server.h"
#include "../support/memory.h"
#include "platform/core/unit.h"
#include "platform/net/httpread.h"

using namespace kefan;

namespace {

class HttpReadTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = CurrentHttpReadLimits(); }
    void TearDown() override { SetHttpReadLimitsForTests(m_saved); }
    ConfigServer server;

private:
    HttpReadLimits m_saved;
};

TEST_F(HttpReadTest, BodyIsTheContentWhateverTheStatus) {
    struct Case {
        const char* name;
        ConfigServer::Answer answer;
        std::string expected;
    };
    const std::string withZero("a\0b\r\n", 5);
    const std::vector<Case> cases = {
        {"plain", {"value"}, "value"},
        {"bytes kept as they are", {withZero}, withZero},
        {"error page", {"<h1>gone</h1>", 404}, "<h1>gone</h1>"},
        {"server error", {"oops", 500}, "oops"},
        {"empty", {""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Set("/file", c.answer);
        EXPECT_EQ(HttpRead(server.Url("/file")), c.expected);
    }
}

TEST_F(HttpReadTest, FollowsRedirectsButNotForever) {
    server.Set("/file", {"target"});
    server.Set("/moved", {"", 302, {{"Location", server.Url("/file")}}});
    EXPECT_EQ(HttpRead(server.Url("/moved")), "target");

    server.Set("/moved", {"loop", 302, {{"Location", server.Url("/moved")}}});
    EXPECT_EQ(HttpRead(server.Url("/moved")), "");
}

TEST_F(HttpReadTest, AlwaysAsksTheServer) {
    server.Set("/file", {"one", 200, {{"Cache-Control", "max-age=3600"}}});
    EXPECT_EQ(HttpRead(server.Url("/file")), "one");
    server.Set("/file", {"two"});
    EXPECT_EQ(HttpRead(server.Url("/file")), "two");
    EXPECT_EQ(server.Requests("/file"), 2);
}

TEST_F(HttpReadTest, BodyOverTheLimitFails) {
    HttpReadLimits limits;
    limits.maxBodyBytes = 1000;
    SetHttpReadLimitsForTests(limits);
    server.Set("/file", {std::string(1000, 'x')});
    EXPECT_EQ(HttpRead(server.Url("/file")).size(), 1000u);
    server.Set("/file", {std::string(1001, 'x')});
    EXPECT_EQ(HttpRead(server.Url("/file")), "");
}

TEST_F(HttpReadTest, FailuresGiveNothing) {
    HttpReadLimits limits;
    limits.connectMs = 2000;
    limits.totalMs = 500;
    SetHttpReadLimitsForTests(limits);
    SilentServer silent;
    EXPECT_EQ(HttpRead("http://" + silent.Host() + "/x"), "");
    EXPECT_EQ(HttpRead("http://" + ClosedPortHost() + "/x"), "");
    EXPECT_EQ(HttpRead("http://no-such-host.invalid/x"), "");
    EXPECT_EQ(HttpRead("not a url"), "");
}

// Qt's reply would read a body ahead of us without end; the cap must bound memory, not only
// the result. 1 GiB is offered in every case; the default 8 MiB cap is in force.
TEST_F(HttpReadTest, EndlessBodiesKeepMemoryWithinTheCap) {
    struct Case {
        const char* name;
        EndlessServer::Body body;
    };
    const std::vector<Case> cases = {
        {"no length", EndlessServer::Body::NoLength},
        {"chunked", EndlessServer::Body::Chunked},
        {"honest length over the cap", EndlessServer::Body::HugeLength},
    };
    const std::int64_t cap = CurrentHttpReadLimits().maxBodyBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessServer endless(c.body);
        PeakMemory peak;
        EXPECT_EQ(HttpRead(endless.Url("/gg.txt")), "");
        EXPECT_LT(peak.GrowthBytes(), 64 << 20);
        EXPECT_LT(endless.Sent(), cap + (64 << 20)) << "the read stops taking at the cap";
    }
}

TEST_F(HttpReadTest, BodyUpToTheCapArrivesWhole) {
    HttpReadLimits limits;
    limits.maxBodyBytes = 3 << 20;
    limits.readBufferBytes = 64 << 10;  // far below the body: it arrives in many turns
    SetHttpReadLimitsForTests(limits);
    std::string body(3 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    server.Set("/file", {body});
    EXPECT_EQ(HttpRead(server.Url("/file")), body);
    server.Set("/file", {body + "z"});
    EXPECT_EQ(HttpRead(server.Url("/file")), "");
}

// Reads in a row share one budget: a silent server holds them for the budget, not for each
// read's own time, and once it is spent a read does not even ask.
TEST_F(HttpReadTest, ASharedBudgetEndsTheReadsThatFollow) {
    SilentServer silent;
    const std::string url = "http://" + silent.Host() + "/x";
    QElapsedTimer clock;
    clock.start();
    const ReadBudget budget(600);
    EXPECT_EQ(HttpRead(url, &budget), "");
    const qint64 first = clock.elapsed();
    EXPECT_GE(first, 500);
    EXPECT_LT(first, 600 + 10'000) << "the 30 s of one read were not waited";
    EXPECT_EQ(budget.RemainingMs(), 0);
    server.Set("/file", {"value"});
    clock.restart();
    EXPECT_EQ(HttpRead(server.Url("/file"), &budget), "");
    EXPECT_EQ(server.Requests("/file"), 0);
    EXPECT_LT(clock.elapsed(), 1000);

    const ReadBudget ample(30'000);
    EXPECT_EQ(HttpRead(server.Url("/file"), &ample), "value");
}

TEST_F(HttpReadTest, TheBusyCursorShowsWhileWaiting) {
    HttpReadLimits limits;
    limits.totalMs = 400;
    SetHttpReadLimitsForTests(limits);
    SilentServer silent;
    bool shownDuring = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] { shownDuring |= WaitCursor::Shown(); });
    probe.start(20);
    EXPECT_FALSE(WaitCursor::Shown());
    EXPECT_EQ(HttpRead("http://" + silent.Host() + "/x"), "");
    EXPECT_TRUE(shownDuring);
    EXPECT_FALSE(WaitCursor::Shown()) << "and goes with the wait";
}

}  // namespace
