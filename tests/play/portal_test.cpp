// The portal pane's link state and its new-window decision, on stand-in panes.

#include <QApplication>
#include <QClipboard>

#include "../support/design.h"
#include "../support/mainwindow_fixture.h"
#include "play/portal.h"
#include "system/settings.h"
#include "ui/mainwindow.h"

using namespace kefan;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

class Portal : public MainWindowTest {
protected:
    void SetUp() override {
        // A short host keeps "prefix + one byte" under 40 bytes.
        setenv("KEFAN_PORTAL_HOST", "p.test", 1);
        MainWindowTest::SetUp();
    }
    // What the portal pane reports as the link under the mouse.
    void Hover(const std::string& link) { window->框2.SetContent(link); }
    std::vector<std::string> Boxes() const {
        return {window->框1.Content(), window->框3.Content(), window->框4.Content(),
                window->框5.Content()};
    }
};

}  // namespace

TEST_F(Portal, TrackPortalStatusFollowsTheBytesOfTheLinks) {
    const std::string prefix = RedirectPrefix();
    const std::string redirect = prefix + "://t.test/torrent/" + kHash;
    const std::string upper = prefix + "://t.test/torrent/0123456789ABCDEF0123456789ABCDEF01234567";
    const std::string plain = "http://other.test/download/fedcba9876543210fedcba9876543210fedcba98";
    const std::string chinese = G("http://other.test/种子/") + kHash;
    struct Case {
        const char* name;
        std::vector<std::string> hovered;
        std::vector<std::string> boxes;  // 框1, 框3, 框4, 框5 after the last one
    };
    const Case cases[] = {
        {"shorter than 40 bytes",
         {"http://a.test/x"},
         {"http://a.test/x", FirstBytes("http://a.test/x", prefix.size()), "", "http://a.test/x"}},
        {"prefix shorter than 40",
         {prefix + "s"},
         {prefix + "s", prefix, prefix + "s", prefix + "s"}},
        {"redirect link", {redirect}, {kHash, prefix, kHash, kHash}},
        {"upper-case hex kept",
         {upper},
         {"0123456789ABCDEF0123456789ABCDEF01234567", prefix,
          "0123456789ABCDEF0123456789ABCDEF01234567", "0123456789ABCDEF0123456789ABCDEF01234567"}},
        {"redirect then plain keeps 框4",
         {redirect, plain},
         {LastBytes(plain, 40), FirstBytes(plain, prefix.size()), kHash, LastBytes(plain, 40)}},
        {"redirect then leaving the link", {redirect, ""}, {"", "", kHash, ""}},
        {"bytes, not characters",
         {chinese},
         {kHash, FirstBytes(chinese, prefix.size()), "", kHash}},
    };
    for (const Case& c : cases) {
        for (EditBox* box : {&window->框1, &window->框3, &window->框4, &window->框5}) {
            box->SetContent("");
        }
        for (const std::string& link : c.hovered) Hover(link);
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
    }
}

TEST_F(Portal, StatusTextReachesTheBoxesThroughTheHandler) {
    // The pane's status handler writes 框2, and that write tracks the link.
    ASSERT_TRUE(window->超文本浏览框1.onStatusTextChanged);
    ASSERT_TRUE(window->框2.onContentChanged);
    Hover(RedirectPrefix() + "://t.test/" + kHash);
    EXPECT_EQ(window->框4.Content(), kHash);
}

TEST_F(Portal, NewWindowPlaysARedirectLinkCopiesAPlainOneAndOtherwiseOnlyCancels) {
    const std::string prefix = window->接口框.Content();
    const std::string magnet = "magnet:?xt=urn:btih:";
    window->高级选择夹1.SetCurrentPage(1);
    window->SetSize(1000, 760);
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // A plain link with a 40-byte tail: copied, and said so.
    Hover("http://other.test/d/" + kHash);
    EXPECT_FALSE(window->超文本浏览框1.onNewWindowRequested());
    EXPECT_EQ(ClipboardText(), magnet + kHash);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, G("复制成功"));
    EXPECT_EQ(messages[0].title, G("柯梵提示"));
    EXPECT_EQ(messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(messages[0].icon, MessageIcon::None);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 1) << "copying stays on the portal";

    // A short link: nothing but the cancel.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    Hover("http://a.test/x");
    EXPECT_FALSE(window->超文本浏览框1.onNewWindowRequested());
    EXPECT_EQ(ClipboardText(), "before");
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(window->超文本浏览框2.Address(), "");

    // A redirect link: its hash plays on the player page.
    Hover(RedirectPrefix() + "://t.test/torrent/" + kHash);
    EXPECT_FALSE(window->超文本浏览框1.onNewWindowRequested());
    EXPECT_EQ(window->地址转接框.Content(), kHash);
    EXPECT_EQ(window->超文本浏览框2.Address(), prefix + magnet + kHash);
    EXPECT_EQ(window->超文本浏览框2.Width(), 1000 + 20);
    EXPECT_EQ(window->云搜索框.Left(), 1000);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);
    EXPECT_FALSE(window->图片框2.Visible());
    for (Unit* button :
         {static_cast<Unit*>(&window->置顶按钮), static_cast<Unit*>(&window->简洁按钮),
          static_cast<Unit*>(&window->窗口拖动按钮), static_cast<Unit*>(&window->首页)}) {
        EXPECT_TRUE(button->Visible()) << button->Name();
    }

    // A redirect link shorter than 40 bytes plays as a whole.
    const std::string shortRedirect = RedirectPrefix() + "x";
    ASSERT_LT(shortRedirect.size(), 40u);
    window->高级选择夹1.SetCurrentPage(1);
    Hover(shortRedirect);
    EXPECT_FALSE(window->超文本浏览框1.onNewWindowRequested());
    EXPECT_EQ(window->超文本浏览框2.Address(), prefix + magnet + shortRedirect);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 0);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(ClipboardText(), "before");
}

TEST_F(Portal, DownloadCompleteShowsTheCoverAndPutsTheSearchBoxBack) {
    window->云搜索框.SetLeft(1000);
    EXPECT_FALSE(window->标签1.Visible());
    for (int round = 0; round < 2; ++round) {
        window->超文本浏览框1.onDownloadComplete();
        EXPECT_TRUE(window->标签1.Visible());
        EXPECT_EQ(window->云搜索框.Left(), design::kSearchBoxLeft);
    }
}

TEST_F(Portal, PanesCarryTheirDesignSettings) {
    struct Row {
        BrowserPane& pane;
        std::string address;
        bool offline;
    };
    const Row rows[] = {
        {window->超文本浏览框1, PortalStartAddress(), true},
        {window->超文本浏览框2, "", false},
        {window->超文本浏览框3, "about:blank", false},
        {window->梵搜框, BtSearchHomeAddress(), false},
        {window->超文本浏览框4, CounterPageAddress(), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.pane.Address(), row.address) << row.pane.Name();
        EXPECT_EQ(row.pane.TextZoom(), 2) << row.pane.Name();
        EXPECT_EQ(row.pane.Offline(), row.offline) << row.pane.Name();
        EXPECT_TRUE(row.pane.Silent()) << row.pane.Name();
    }
    EXPECT_EQ(PortalStartAddress().back(), '#');
    EXPECT_EQ(RedirectPrefix(), "http://" + settings::PortalHost() + "/go?to=http");
    BrowserPane& pane = window->超文本浏览框2;
    const std::pair<int, int> clamps[] = {{-3, 0}, {0, 0}, {4, 4}, {9, 4}};
    for (const auto& [set, kept] : clamps) {
        pane.SetTextZoom(set);
        EXPECT_EQ(pane.TextZoom(), kept) << set;
    }
}
