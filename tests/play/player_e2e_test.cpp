// A play request with the real browser engine: the player pane asks the loopback server for
// exactly the interface prefix followed by the link.

#include "../support/engine_fixture.h"
#include "../support/wait.h"
#include "platform/web/browserpane.h"
#include "play/playrequest.h"

using namespace kefan;

namespace {

class PlayerPane : public EngineWindowTest {
protected:
    void SetUp() override {
        server.Page("/ck/", "page");
        server.Page("/tongjirenshu.asp", "page");
        EngineWindowTest::SetUp();
    }
};

}  // namespace

TEST_F(PlayerPane, RequestsThePrefixFollowedByTheLink) {
    ASSERT_FALSE(window->超文本浏览框2.IsStandIn());
    const std::string prefix = server.Url("/ck/?url=");
    EXPECT_EQ(window->接口框.Content(), prefix);
    window->接口框.SetContent(prefix);

    EXPECT_TRUE(WaitFor([&] { return server.Saw("/tongjirenshu.asp"); }))
        << "the counter pane loads its page at start";

    struct Case {
        std::string link;
        std::string target;  // what reaches the server
    };
    const Case cases[] = {
        {"http://v.test/a.mp4?x=1&y=2", "/ck/?url=http://v.test/a.mp4?x=1&y=2"},
        {"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567",
         "/ck/?url=magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"},
        {"ed2k://|file|a.avi|1|0|/", "/ck/?url=ed2k://%7Cfile%7Ca.avi%7C1%7C0%7C/"},
        // The fragment stays in the page's address; browsers never send it.
        {"http://v.test/b.mp4#t=30", "/ck/?url=http://v.test/b.mp4"},
    };
    for (const Case& c : cases) {
        window->地址框.SetContent(c.link);
        PlayRequest(*window);
        EXPECT_EQ(window->超文本浏览框2.Address(), prefix + c.link);
        EXPECT_TRUE(WaitFor([&] { return server.Saw(c.target); })) << c.link << "\n"
                                                                   << server.All();
    }
}
