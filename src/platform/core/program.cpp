#include "platform/core/program.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "platform/core/blockingwait.h"
#include "platform/core/window.h"

static void InitAssets() { Q_INIT_RESOURCE(assets); }

namespace kefan {

struct Toolkit::Impl {
    std::unique_ptr<QApplication> app;
};

namespace {

std::vector<std::function<void()>>& Hooks(ToolkitStage stage) {
    static std::vector<std::function<void()>> before, after;
    return stage == ToolkitStage::BeforeApplicationGoes ? before : after;
}

void RunHooks(ToolkitStage stage) {
    auto& hooks = Hooks(stage);
    while (!hooks.empty()) {
        const std::function<void()> hook = std::move(hooks.back());
        hooks.pop_back();
        if (hook) hook();
    }
}

}  // namespace

void AtToolkitShutdown(ToolkitStage stage, std::function<void()> hook) {
    Hooks(stage).push_back(std::move(hook));
}

Toolkit::Toolkit(int& argc, char** argv) : m_impl(std::make_unique<Impl>()) {
    m_impl->app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    InitAssets();
    // The designs name a font Linux does not ship; the CJK font installed with the program
    // stands in for it.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), {QStringLiteral("Noto Sans CJK SC"),
                                                            QStringLiteral("WenQuanYi Micro Hei"),
                                                            QStringLiteral("Droid Sans Fallback")});
}

Toolkit::~Toolkit() {
    Program::Instance().ResetForTests();
    RunHooks(ToolkitStage::BeforeApplicationGoes);
    m_impl->app.reset();
    RunHooks(ToolkitStage::AfterApplicationWent);
}

Program& Program::Instance() {
    static Program program;
    return program;
}

void Program::RegisterCleanup(std::function<void()> cleanup) { m_cleanup = std::move(cleanup); }

void Program::Adopt(std::unique_ptr<Window> window) {
    Window& ref = *window;
    m_windows.push_back(std::move(window));
    Dispatch(ref.onCreated);
    // The first activation comes when the message loop first runs the window, shown or not.
    Window* self = &ref;
    QTimer::singleShot(0, ref.Widget(), [self] { self->FireFirstActivation(); });
}

int Program::Run() {
    if (!m_ending && !m_windows.empty()) {
        m_running = true;
        const int code = QApplication::exec();
        m_running = false;
        if (!m_ending) {
            m_exitCode = code;
        }
    }
    Finish();
    return m_exitCode;
}

void Program::EndNow(int exitCode) {
    if (m_ending) {
        return;
    }
    m_ending = true;
    m_exitCode = exitCode;
    for (auto& window : m_windows) {
        window->Hide();
    }
    // Waits a close may end end with the program, also where its own loop does not run.
    LocalWait::EndClosableWaits();
    if (m_running) {
        QApplication::exit(exitCode);
    }
}

void Program::Destroy(Window& window) {
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (it->get() == &window) {
            std::unique_ptr<Window> gone = std::move(*it);
            m_windows.erase(it);
            gone.reset();
            break;
        }
    }
    if (m_windows.empty() && m_running) {
        QApplication::exit(0);
    }
}

void Program::Finish() {
    // Newest first: dialogs go before the main window.
    while (!m_windows.empty()) {
        std::unique_ptr<Window> window = std::move(m_windows.back());
        m_windows.pop_back();
        window.reset();
    }
    if (!m_cleanupDone) {
        m_cleanupDone = true;
        if (m_cleanup) {
            m_cleanup();
        }
    }
}

void Program::ResetForTests() {
    Finish();
    m_cleanup = nullptr;
    m_cleanupDone = false;
    m_ending = false;
    m_running = false;
    m_exitCode = 0;
}

}  // namespace kefan
