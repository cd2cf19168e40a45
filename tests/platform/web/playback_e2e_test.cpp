// Playback in the panes with the real engine: after 播放 the player page starts its media with
// sound by itself; the other panes' pages need a click in the page for that.

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <cmath>
#include <functional>

#include "../support/engine_fixture.h"
#include "../support/page_eval.h"
#include "../support/wait.h"
#include "platform/web/document.h"
#include "play/playrequest.h"

using namespace kefan;

namespace {

// Ten seconds of a 440 Hz tone, 8 kHz 8-bit mono PCM in a WAV file: media the engine decodes
// without any codec library of the machine.
QByteArray ToneWav() {
    constexpr int kRate = 8000;
    constexpr int kSamples = kRate * 10;
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i) wav.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(static_cast<char>(v & 0xff));
        wav.append(static_cast<char>(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + kSamples);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate);  // bytes per second
    u16(1);      // bytes per frame
    u16(8);
    wav.append("data");
    u32(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        wav.append(static_cast<char>(128 + std::lround(60 * std::sin(2 * M_PI * 440 * i / kRate))));
    }
    return wav;
}

// Plays the tone on load, once with sound and once muted, as a player page does after it has
// loaded, and with sound again on a click in the page; keeps what came of each.
constexpr char kSoundPage[] = R"(
<audio id="loud" src="/tone.wav" loop></audio><audio id="quiet" src="/tone.wav" loop muted></audio>
<script>
var outcome = {loud: "pending", quiet: "pending", clicks: 0};
function attempt(name) {
  document.getElementById(name).play().then(function () { outcome[name] = "played"; },
                                            function (e) { outcome[name] = e.name; });
}
attempt("loud");
attempt("quiet");
document.addEventListener("click", function () {
  outcome.clicks++;
  outcome.loud = "pending";
  attempt("loud");
});
</script>)";

class Playback : public EngineWindowTest {
protected:
    void SetUp() override {
        // The counter page keeps its renderer for the whole test.
        MainWindowLimits limits;
        limits.counterReleaseMs = 600'000;
        SetMainWindowLimitsForTests(limits);
        server.File("/tone.wav", ToneWav(), "audio/wav");
        for (const char* path : {"/ck/", "/sound", "/client", "/tongjirenshu.asp"}) {
            server.Page(path, kSoundPage);
        }
        EngineWindowTest::SetUp();
        window->Show();
    }
    void TearDown() override {
        EngineWindowTest::TearDown();
        SetMainWindowLimitsForTests({});
    }

    // Evaluates an expression in the pane's page; an invalid value when it does not answer.
    static QVariant Eval(BrowserPane& pane, const QString& expression) {
        QWebEnginePage* page = PageOfDocumentWidget(FindDocumentWidget(pane.Widget()));
        if (page == nullptr) return {};
        return EvalInPage(page, expression);
    }
    // What came of the page's two attempts so far; empty texts while the page does not answer.
    struct Outcome {
        std::string loud, quiet;  // "played", "pending" or the name of the error
        double clock = 0;         // the sounding one's
        bool fullScreenOffered = false;
        int clicks = 0;
    };
    static Outcome Read(BrowserPane& pane) {
        const QVariant text = Eval(
            pane,
            QStringLiteral("typeof outcome == 'undefined' ? '{}' : JSON.stringify({loud: "
                           "outcome.loud, quiet: outcome.quiet, clock: loud.currentTime, "
                           "fullScreen: document.fullscreenEnabled, clicks: outcome.clicks})"));
        const QJsonObject json = QJsonDocument::fromJson(text.toString().toUtf8()).object();
        Outcome outcome;
        outcome.loud = json[QStringLiteral("loud")].toString().toStdString();
        outcome.quiet = json[QStringLiteral("quiet")].toString().toStdString();
        outcome.clock = json[QStringLiteral("clock")].toDouble();
        outcome.fullScreenOffered = json[QStringLiteral("fullScreen")].toBool();
        outcome.clicks = json[QStringLiteral("clicks")].toInt();
        return outcome;
    }
};

}  // namespace

TEST_F(Playback, OnlyThePlayerPageStartsWithSound) {
    struct Row {
        const char* pane;
        std::function<BrowserPane&()> load;  // brings the sound page into the pane, shown or not
        bool withSound;
    };
    const Row rows[] = {
        {"player, after 播放",
         [&]() -> BrowserPane& {
             window->接口框.SetContent(server.Url("/ck/?url="));
             window->地址框.SetContent("http://v.test/a.wav");
             PlayRequest(*window);
             return window->超文本浏览框2;
         },
         true},
        {"portal",
         [&]() -> BrowserPane& {
             window->高级选择夹1.SetCurrentPage(1);
             return window->超文本浏览框1;  // at its start address
         },
         false},
        {"picture",
         [&]() -> BrowserPane& {
             window->高级选择夹1.SetCurrentPage(2);
             window->超文本浏览框3.SetAddress(server.Url("/sound"));
             return window->超文本浏览框3;
         },
         false},
        {"search",
         [&]() -> BrowserPane& {
             window->高级选择夹1.SetCurrentPage(4);
             window->梵搜框.SetAddress(server.Url("/sound"));
             return window->梵搜框;
         },
         false},
        {"counter, never shown", [&]() -> BrowserPane& { return window->超文本浏览框4; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pane);
        BrowserPane& pane = row.load();
        Outcome outcome;
        const auto settled = [](const std::string& attempt) {
            return !attempt.empty() && attempt != "pending";
        };
        ASSERT_TRUE(WaitFor([&] {
            outcome = Read(pane);
            return settled(outcome.loud) && settled(outcome.quiet);
        })) << "with sound: "
            << outcome.loud << ", muted: " << outcome.quiet;
        EXPECT_EQ(outcome.fullScreenOffered, row.withSound);
        if (!row.withSound) {
            // Not even muted: an ad's silent video waits for a click as well.
            EXPECT_EQ(outcome.loud, "NotAllowedError");
            EXPECT_EQ(outcome.quiet, "NotAllowedError");
            if (!pane.Widget()->isVisible()) continue;
            // A click in the page lets it play with sound: the refusal was the policy, not the
            // page or the media.
            // The engine may drop a click that comes before the page has its size: it goes
            // again until the page counts one.
            EXPECT_TRUE(WaitFor([&] {
                if (Read(pane).clicks == 0) {
                    QTest::mouseClick(pane.Widget()->focusProxy(), Qt::LeftButton, {},
                                      QPoint(5, 5));
                    WaitFor([&] { return Read(pane).clicks > 0; }, 200);
                }
                outcome = Read(pane);
                return outcome.clicks > 0 && settled(outcome.loud);
            }));
            EXPECT_EQ(outcome.loud, "played");
            continue;
        }
        EXPECT_EQ(outcome.quiet, "played");
        ASSERT_EQ(outcome.loud, "played");
        // Played, the clock runs, also without a sound device.
        const double start = outcome.clock;
        EXPECT_TRUE(WaitFor([&] { return Read(pane).clock > start + 0.5; }))
            << "the clock stays at " << Read(pane).clock;
    }
}
