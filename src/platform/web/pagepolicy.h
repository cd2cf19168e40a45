#pragma once

// What a page in a pane may do. Every page is someone else's and may be hostile: it opens
// nothing outside the program without the user, keeps no pane from the program, gets no
// permission, cannot reach the program's own resources, and runs its scripts without the
// script compilers and within limits on its renderer.

#include <QString>
#include <cstdint>
#include <string>

class QUrl;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineSettings;

namespace kefan {

// What a pane allows the renderer process of its page. Tests lower them.
struct RendererLimits {
    // Memory of its own past this ends a renderer: a plain page keeps about 12 MiB, one playing
    // a 1080p H.264 video about 100 MiB (a streaming player adds up to some 150 MiB of buffered
    // media), a page of a million elements about 950 MiB. The script heap has a ceiling of its
    // own, set when the engine starts.
    std::int64_t memoryCeilingBytes = std::int64_t{1} << 30;
    int memoryCheckMs = 500;
    // How long the page being left may take to answer when the program navigates its pane.
    int answerMs = 1500;
    // How long after loading again by itself a pane does so once more.
    int reloadAgainAfterMs = 60'000;
};
RendererLimits CurrentRendererLimits();
// Applies to panes made after the call.
void SetRendererLimitsForTests(const RendererLimits& limits);

// The script engine's flags for every page: no compilers, and a ceiling on the script heap.
std::string ScriptEngineFlags();

// Pages of the profile reach none of the program's resources and open no link of a scheme the
// engine cannot open itself.
void RestrictProfile(QWebEngineProfile& profile);

// Answers every permission request of the page's, and every request like one, with no.
void RefuseRequests(QWebEnginePage& page);

// Whether a page may hand this address to the default browser.
bool MayOpenOutside(const QUrl& url);
// Takes the program's one opening outside a second; false while the last is younger.
bool TakeOutsideOpening();

// The engine's question before it leaves a page that asks to be kept ("beforeunload").
const QString& LeaveQuestion();

// Sound without a click in the page, and full screen: only where the pane plays the videos the
// user asked for.
void ApplyPlaybackPolicy(QWebEngineSettings& settings, bool playsVideo);

}  // namespace kefan
