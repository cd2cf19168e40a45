#pragma once

#include <string>

class QWidget;

namespace kefan {

// On an X11 display: gives the top-level window the startup notification id a desktop gave the
// process that asked for it to come to the front, asks the window manager to activate it at the
// time the id carries, and ends the desktop's launch feedback for that id. Nothing elsewhere.
void ActivateWithStartupId(QWidget& window, const std::string& id);

// On an X11 display: whether a window manager runs and keeps a window above the others when the
// window asks for it; without one, or with one that does not, the request changes nothing. True
// where the program does not speak to an X server: there the platform decides.
bool X11WindowManagerKeepsAbove();

}  // namespace kefan
