// The info window: opened from the main window beside it, its links, its overlay, its texts.

#include <QApplication>
#include <QEvent>

#include "../support/design.h"
#include "../support/mainwindow_fixture.h"
#include "system/settings.h"
#include "ui/infowindow.h"

using namespace kefan;

namespace {

class Info : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetAddressOpener([this](const std::string& address) { opened.push_back(address); });
        window->Show();
    }
    void TearDown() override {
        SetAddressOpener(nullptr);
        MainWindowTest::TearDown();
    }
    static void Click(Unit& unit) {
        QTest::mouseClick(unit.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    InfoWindow* OpenFromMainWindow() {
        Click(window->图形按钮4);
        return Program::Instance().Find<InfoWindow>();
    }

    std::vector<std::string> opened;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

TEST_F(Info, OpensBesideAUsableMainWindowAndOnlyOnce) {
    InfoWindow* info = OpenFromMainWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->Visible());
    EXPECT_EQ(info->Widget()->parentWidget(), nullptr);
    EXPECT_EQ(info->Widget()->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(info->Widget()->geometry(),
              QRect(design::kInfoLeft, design::kInfoTop, design::kInfoWidth, design::kInfoHeight));

    Click(window->图形按钮2);
    EXPECT_EQ(window->高级选择夹1.CurrentPage(), 1) << "the main window still works";

    info->Widget()->showMinimized();
    EXPECT_EQ(OpenFromMainWindow(), info) << "a second click brings the same window back";
    EXPECT_FALSE(info->Minimized());
    EXPECT_EQ(Program::Instance().WindowCount(), 2u);
}

TEST_F(Info, CloseButtonClosesOnlyTheInfoWindow) {
    InfoWindow* info = OpenFromMainWindow();
    ASSERT_NE(info, nullptr);
    Click(info->关闭);
    QApplication::processEvents();
    EXPECT_EQ(Program::Instance().Find<InfoWindow>(), nullptr);
    EXPECT_EQ(Program::Instance().WindowCount(), 1u);
    EXPECT_FALSE(Program::Instance().Ending());
    EXPECT_TRUE(window->Visible());
    EXPECT_NE(OpenFromMainWindow(), nullptr) << "and it opens again";
}

TEST_F(Info, LinkButtonsOpenTheirAddresses) {
    InfoWindow* info = OpenFromMainWindow();
    ASSERT_NE(info, nullptr);
    Click(info->图形按钮1);
    Click(info->图形按钮2);
    Click(info->图形按钮3);
    EXPECT_EQ(opened,
              (std::vector<std::string>{settings::GroupJoinLinkUrl(), settings::DonationPageUrl(),
                                        settings::AuthorChatLinkUrl()}));
    EXPECT_NE(settings::GroupJoinLinkUrl().find("/wpa/qunwpa?idkey="), std::string::npos);
    EXPECT_NE(settings::AuthorChatLinkUrl().find("/msgrd?v=3&uin="), std::string::npos);
    EXPECT_EQ(Program::Instance().Find<InfoWindow>(), info) << "the window stays open";
}

TEST_F(Info, OverlayFollowsActivationAndTheBackgroundTheHeight) {
    InfoWindow* info = OpenFromMainWindow();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->透明标签1.Visible()) << "visible until first activated";
    for (int round = 0; round < 2; ++round) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(info->Widget(), &activate);
        EXPECT_FALSE(info->透明标签1.Visible());
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(info->Widget(), &deactivate);
        EXPECT_TRUE(info->透明标签1.Visible());
    }
    info->SetSize(design::kInfoWidth, 420);
    EXPECT_EQ(info->图片框1.Height(), 420);
}

TEST_F(Info, DesignAndTexts) {
    InfoWindow* info = OpenFromMainWindow();
    ASSERT_NE(info, nullptr);
    struct Expect {
        const Unit& unit;
        int left, top, width, height;
    } expected[] = {
        {info->图片框1, 0, 0, design::kInfoWidth, design::kInfoHeight},
        {info->关闭, design::kInfoCloseLeft, 0, design::kCloseWidth, design::kCloseHeight},
        {info->图形按钮1, 94, 15, 96, 24},
        {info->图形按钮2, 94, 46, 96, 32},
        {info->图形按钮3, 94, 77, 80, 24},
        {info->标签3, 448, 14, 73, 24},
        {info->标签6, 344, 53, 79, 24},
        {info->编辑框1, 11, 108, 554, 242},
        {info->透明标签1, -1, -1, 16, 24},
    };
    for (const Expect& e : expected) {
        EXPECT_EQ(e.unit.Widget()->geometry(), QRect(e.left, e.top, e.width, e.height))
            << e.unit.Name();
    }
    EXPECT_EQ(info->透明标签2.Caption(), G("柯梵交流:"));
    EXPECT_EQ(info->透明标签4.Caption(), G("捐助我们:"));
    EXPECT_EQ(info->透明标签3.Caption(), G("联系作者:"));
    EXPECT_EQ(info->透明标签5.Caption(), G("合作伙伴:"));
    EXPECT_EQ(info->透明标签6.Caption(), G("友情链接:"));
    for (const Label* site :
         {&info->标签1, &info->标签2, &info->标签3, &info->标签5, &info->标签6}) {
        EXPECT_FALSE(site->Caption().empty()) << site->Name();
    }

    // Title, a line with one space, six clauses each followed by an empty line but the last,
    // and the closing sentence without a line break after it.
    EXPECT_EQ(info->编辑框1.Content(), TermsOfUseText());
    const std::vector<std::string> lines = Lines(TermsOfUseText());
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], G("《使用协议》"));
    EXPECT_EQ(lines[1], " ");
    for (int clause = 1; clause <= 6; ++clause) {
        const std::string& line = lines[2 * clause];
        EXPECT_EQ(line.rfind(std::to_string(clause) + G("、"), 0), 0u) << clause;
        if (clause < 6) {
            EXPECT_EQ(lines[2 * clause + 1], "") << clause;
        }
    }
    ASSERT_FALSE(lines[13].empty());
    EXPECT_FALSE(lines[13][0] >= '0' && lines[13][0] <= '9') << "the closing sentence is no clause";
}
