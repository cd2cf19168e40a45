// The HTTP read against loopback servers: what counts as content and what as a failure.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "../support/config_server.h"
#include "../support/endless_server.h"
#include "../support/environment.h"
#include "../support/memory.h"
#include "../support/scripted_server.h"
#include "httpanswers.h"
#include "platform/core/unit.h"
#include "platform/net/httpread.h"

using namespace kefan;

namespace {

// An environment variable set for a scope, then as it was.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        SetEnvironment(name, value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironment(m_name, m_old ? m_old->c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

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
    server.Set("/moved", {"", 301, {{"Location", "/file"}}});
    EXPECT_EQ(HttpRead(server.Url("/moved")), "target") << "relative to the address asked";

    server.Set("/moved", {"loop", 302, {{"Location", server.Url("/moved")}}});
    EXPECT_EQ(HttpRead(server.Url("/moved")), "");
}

TEST_F(HttpReadTest, FiveRedirectsAreFollowedAndASixthIsNot) {
    for (const int redirects : {5, 6}) {
        SCOPED_TRACE(redirects);
        std::vector<std::unique_ptr<ConfigServer>> chain;
        for (int i = 0; i <= redirects; ++i) chain.push_back(std::make_unique<ConfigServer>());
        for (int i = 0; i < redirects; ++i) {
            chain[i]->Set("/moved", {"", 307, {{"Location", chain[i + 1]->Url("/moved")}}});
        }
        chain.back()->Set("/moved", {"end"});
        EXPECT_EQ(HttpRead(chain.front()->Url("/moved")), redirects <= 5 ? "end" : "");
    }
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

// A network layer would read a body ahead of us without end; the cap must bound memory, not
// only the result. 1 GiB is offered in every case; the default 8 MiB cap is in force. A slow
// reader is a handler of this thread that is busy while the body streams, as the program's own
// handlers may be on a loaded machine: 200 ms at first, then 20 ms at every turn of the loop.
// The target of a redirect is read under the same bound.
TEST_F(HttpReadTest, EndlessBodiesKeepMemoryWithinTheCap) {
    struct Case {
        const char* name;
        EndlessServer::Body body;
        bool slowReader = false;
        bool redirected = false;  // reached through a redirect
    };
    const std::vector<Case> cases = {
        {"no length", EndlessServer::Body::NoLength},
        {"chunked", EndlessServer::Body::Chunked},
        {"honest length over the cap", EndlessServer::Body::HugeLength},
        {"chunked, slow reader", EndlessServer::Body::Chunked, true},
        {"no length, slow reader", EndlessServer::Body::NoLength, true},
        {"chunked after a redirect, slow reader", EndlessServer::Body::Chunked, true, true},
        {"no length after a redirect, slow reader", EndlessServer::Body::NoLength, true, true},
    };
    const std::int64_t cap = CurrentHttpReadLimits().maxBodyBytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessServer endless(c.body);
        server.Set("/moved", {"", 302, {{"Location", endless.Url("/gg.txt")}}});
        QTimer slowReader;
        std::chrono::milliseconds spell(200);
        QObject::connect(&slowReader, &QTimer::timeout, &slowReader, [&] {
            if (endless.Sent() == 0) return;
            std::this_thread::sleep_for(spell);  // a busy user-interface thread is what is tried
            spell = std::chrono::milliseconds(20);
        });
        if (c.slowReader) slowReader.start(0);
        PeakMemory peak;
        EXPECT_EQ(HttpRead(c.redirected ? server.Url("/moved") : endless.Url("/gg.txt")), "");
        EXPECT_LT(peak.GrowthBytes(), 64 << 20);
        EXPECT_LT(endless.Sent(), cap + (64 << 20)) << "the read stops taking at the cap";
    }
}

// Answers as they come over the wire, well-formed or not, from the table every caller of the
// reader shares; a body counts only when it arrived whole by its own framing.
TEST_F(HttpReadTest, AnswersAreTakenByTheirFraming) {
    for (const kefan::testing::HttpAnswerCase& c : kefan::testing::HttpAnswerCases()) {
        SCOPED_TRACE(c.name);
        HttpReadLimits limits = CurrentHttpReadLimits();
        limits.maxBodyBytes = c.cap;
        SetHttpReadLimitsForTests(limits);
        ScriptedServer scripted(c.answer);
        EXPECT_EQ(HttpRead(scripted.Url("/cvp/fuwuqi.txt")),
                  c.state == HttpResponseReader::State::Done ? c.body : "");
    }
}

TEST_F(HttpReadTest, AsksWithAPlainGetOfThePathAndQuery) {
    ScriptedServer scripted("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(HttpRead(scripted.Url("/cvp/gg.txt?v=1#part")), "x");
    const std::vector<std::string> requests = scripted.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /cvp/gg.txt?v=1 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nHost: " + scripted.Host() + "\r\n"), std::string::npos);
}

// The system's proxy configuration comes from the environment here.
TEST_F(HttpReadTest, GoesThroughTheProxyOfTheSystemConfiguration) {
    ScriptedServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
    const ScopedEnvironment httpProxy("http_proxy", "http://" + proxy.Host());
    EXPECT_EQ(HttpRead("http://config.invalid/cvp/gg.txt"), "via proxy");
    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET http://config.invalid/cvp/gg.txt HTTP/1.1\r\n", 0), 0u)
        << requests[0];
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
