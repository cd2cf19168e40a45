#pragma once

#include "app/programstate.h"

namespace kefan {

class InfoWindow;
class MainWindow;

// Creates the main window hidden, connects every event of it to its handler and raises its
// created event (the creation handler may end the program: see Program::Ending).
MainWindow& LoadMainWindow(ProgramState& state);

// The creation handler: initial images, then the single-instance guard.
void MainWindowCreated(MainWindow& window, ProgramState& state);

// Holds the lock file and this user's hand-over channel for the life of the process. A second
// instance ends at once with exit code 0, silently: started with an argument, it first hands
// the argument to the running copy. False when the program is ending.
bool InstanceGuard(ProgramState& state);

// An argument handed over by a copy started later: played as a start argument and the main
// window brought to the front with the token that copy was given; kept until the configuration
// is in; dropped on the update road and while the program ends.
void ReceiveHandedOverArgument(ProgramState& state, const std::string& argument,
                               const ActivationToken& token = {});

// Before anything of the toolkit or the browser engine starts: when a copy of this user runs,
// hands it the argument, if any. True when that ends this copy (exit code 0); false when this
// copy goes on, also when it cannot tell in a short time. Arguments the toolkit may take options
// from are left to the instance guard.
bool HandedToRunningCopy(int argc, char** argv, const std::string& startFolder,
                         const ActivationToken& token);

// Opens the info window with its events connected, or brings the open one to the front.
InfoWindow& OpenInfoWindow();

void ShowDropOverlay(MainWindow& window);
void HideDropOverlay(MainWindow& window);

// The first activation: the remote configuration, then the start argument, if any and if the
// program goes on.
void MainWindowFirstActivated(MainWindow& window, ProgramState& state);

// Plays what the program was started with, as if the user had pasted it and pressed 播放; a
// local file's name (absolute, or of an existing file) is taken as a dropped torrent file.
void PlayStartArgument(MainWindow& window, ProgramState& state, const std::string& argument);

// Connects the portal pane's events, 框2 and the drop target to their handlers.
void WirePortalAndDrop(MainWindow& window, ProgramState& state);

// The first thing a start does: finishes or undoes an update an end cut short in this
// program's folder; answers "--self-check VERSION" (0 when this program loads here and is that
// version, else 1); then finishes or undoes one in the user's own copy's folder and, where that
// copy is the newer release and can run here, runs it in this process's place with the same
// arguments. The exit code when the start ends here, -1 when this program runs on; says why on
// standard error where a copy is passed over.
int StartFromTheWholeRelease(int argc, char** argv);

// The program entry: returns the exit code.
int RunProgram(int argc, char** argv);

}  // namespace kefan
