#include "platform/core/x11desktop.h"

namespace kefan {

void ActivateWithStartupId(QWidget&, const std::string&) {}

bool X11WindowManagerKeepsAbove() { return true; }

}  // namespace kefan
