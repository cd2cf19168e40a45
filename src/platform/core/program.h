#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace kefan {

class Window;

// The program as the toolkit runs it: one clean-up routine called exactly once on every road
// out, the windows it owns, and the message loop that runs until the last window is gone or an
// end is requested.
// What a library of the toolkit layer needs done when the toolkit goes: before the application
// object goes (the last window has gone by then), or after it went. Hooks of one stage run
// newest first, each once. Register them before the toolkit goes.
enum class ToolkitStage { BeforeApplicationGoes, AfterApplicationWent };
void AtToolkitShutdown(ToolkitStage stage, std::function<void()> hook);

// Owns the toolkit for the life of main(); create it before anything else.
class Toolkit {
public:
    Toolkit(int& argc, char** argv);
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class Program {
public:
    static Program& Instance();

    void RegisterCleanup(std::function<void()> cleanup);

    // Creates a window with all its units, lets wire connect its events, takes ownership and
    // raises its created event. The first activation follows once the message loop runs.
    template <class W, class... Args>
    W& Load(const std::function<void(W&)>& wire, Args&&... args) {
        auto window = std::make_unique<W>(std::forward<Args>(args)...);
        W& ref = *window;
        if (wire) {
            wire(ref);
        }
        Adopt(std::move(window));
        return ref;
    }

    // Runs the message loop; returns the exit code once the last window has gone or an end
    // was requested. Destroys the remaining windows and calls the clean-up routine.
    int Run();

    // Ends the program with the given code: no handler runs after this call, the windows are
    // destroyed, the clean-up routine runs and Run returns. The caller returns at once.
    void EndNow(int exitCode);
    bool Ending() const { return m_ending; }

    // The open window of this kind that is not closing, or null.
    template <class W>
    W* Find() const {
        for (const auto& window : m_windows) {
            if (auto* found = dynamic_cast<W*>(window.get()); found && !found->Closing()) {
                return found;
            }
        }
        return nullptr;
    }

    // Destroys a window now (used for queued closes).
    void Destroy(Window& window);
    std::size_t WindowCount() const { return m_windows.size(); }

    // Tests: forget every window and start again as a fresh program. Runs the clean-up routine
    // if it has not run yet.
    void ResetForTests();

private:
    Program() = default;
    void Adopt(std::unique_ptr<Window> window);
    void Finish();

    std::vector<std::unique_ptr<Window>> m_windows;
    std::function<void()> m_cleanup;
    bool m_cleanupDone = false;
    bool m_ending = false;
    bool m_running = false;
    int m_exitCode = 0;
};

}  // namespace kefan
