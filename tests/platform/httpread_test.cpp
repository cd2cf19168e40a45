// The HTTP read against loopback servers: what counts as content and what as a failure.

#include <gtest/gtest.h>

#include "../support/config_server.h"
#include "platform/httpread.h"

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

}  // namespace
