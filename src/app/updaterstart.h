#pragma once

#include "app/programstate.h"
#include "update/updaterwindow.h"

namespace kefan {

// Opens the update window (no parent, not modal) with every event connected; its creation
// event starts the download into target's folder.
UpdaterWindow& LoadUpdaterWindow(ProgramState& state, const UpdateTarget& target);

// The update window for this program's own folder and key, for the version the server offers
// (the caption of 版本).
void OpenUpdaterWindow(ProgramState& state, const std::string& offeredVersion);

}  // namespace kefan
