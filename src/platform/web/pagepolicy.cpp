#include "platform/web/pagepolicy.h"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <cstdint>
#include <optional>

#include "platform/web/pageclock.h"

namespace kefan {

namespace {

RendererLimits& Limits() {
    static RendererLimits limits;
    return limits;
}

// The pages we show keep a few tens of MiB in their script heap (a video player keeps its media
// buffers outside it): a page past this is runaway. Half the ceiling on a renderer's memory.
constexpr int kScriptHeapMiB = 512;

// The program's resources are the program's: only a page of its own may load from them. The
// page runtime goes into pages as script text, not by address.
class OwnResources : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QLatin1String own("qrc");
        if (info.requestUrl().scheme() == own && info.initiator().scheme() != own) {
            info.block(true);
        }
    }
};

}  // namespace

RendererLimits CurrentRendererLimits() { return Limits(); }

void SetRendererLimitsForTests(const RendererLimits& limits) { Limits() = limits; }

// Pages run their scripts in the engine's interpreter only: many of the script engine's
// exploited faults lie in its compilers, and this engine is supported for trusted content
// only. WebAssembly goes with them. bench/jitless measured the cost: about 8 % more CPU for
// an hls.js player of a 1080p stream, no more dropped frames; 10-16 % more CPU for the load
// of a page heavy with script. And a ceiling on each renderer's script heap: past it the
// renderer ends at once, where its memory as a whole is only looked at now and then.
// The engine splits its flags at blanks outside quotes: both script flags go in one quoted
// value.
std::string ScriptEngineFlags() {
    return "--js-flags=\"--jitless --max-old-space-size=" + std::to_string(kScriptHeapMiB) + "\"";
}

void RestrictProfile(QWebEngineProfile& profile) {
    profile.setUrlRequestInterceptor(new OwnResources(&profile));
    // A link of a scheme the engine cannot open (a share, a mail, another program's) would
    // otherwise go to that program at any click in the page.
    profile.settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// Nothing a page asks for is granted, and nothing is left unanswered: a page waiting for an
// answer would wait for ever. Full screen takes a road of its own.
void RefuseRequests(QWebEnginePage& page) {
    QWebEnginePage* const asked = &page;
    QObject::connect(asked, &QWebEnginePage::featurePermissionRequested, asked,
                     [asked](const QUrl& origin, QWebEnginePage::Feature feature) {
                         asked->setFeaturePermission(origin, feature,
                                                     QWebEnginePage::PermissionDeniedByUser);
                     });
    QObject::connect(asked, &QWebEnginePage::registerProtocolHandlerRequested, asked,
                     [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    QObject::connect(asked, &QWebEnginePage::fileSystemAccessRequested, asked,
                     [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    QObject::connect(asked, &QWebEnginePage::quotaRequested, asked,
                     [](QWebEngineQuotaRequest request) { request.reject(); });
}

// What a page may hand to the default browser: a web address of no more than a few kilobytes
// (longer ones are no address a user follows), one a second at most for the whole program.
constexpr qsizetype kOutsideAddressBytes = 4096;
constexpr qint64 kOutsideOpeningIntervalMs = 1000;

bool MayOpenOutside(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.toEncoded().size() <= kOutsideAddressBytes;
}

// A page asking faster than the interval loses the asks in between.
bool TakeOutsideOpening() {
    static std::optional<std::int64_t> last;
    const std::int64_t now = PageClockMs();
    if (last && now - *last <= kOutsideOpeningIntervalMs) return false;
    last = now;
    return true;
}

// The engine's question before it leaves a page that asks to be kept ("beforeunload").
const QString& LeaveQuestion() {
    static const QString text = QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
    return text;
}

void ApplyPlaybackPolicy(QWebEngineSettings& settings, bool playsVideo) {
    // Left unset, the engine follows a policy of its own whatever the setting reads; only a
    // value set is ours.
    settings.setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !playsVideo);
    settings.setAttribute(QWebEngineSettings::FullScreenSupportEnabled, playsVideo);
}

}  // namespace kefan
