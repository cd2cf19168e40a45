#include "app/updaterstart.h"

#include "platform/core/program.h"
#include "platform/instance/handover.h"
#include "system/files.h"
#include "update/updater.h"

namespace kefan {

UpdaterWindow& LoadUpdaterWindow(ProgramState& state, const UpdateTarget& target) {
    UpdaterWindow& updater = Program::Instance().Load<UpdaterWindow>(
        [&state](UpdaterWindow& w) {
            UpdaterWindow* window = &w;
            UpdateDownloader* downloader = &state.downloader;
            w.onCreated = [window, downloader] { UpdaterCreated(*window, *downloader); };
            w.客户1.onDataArrived = [window, downloader] {
                UpdateDataArrived(*window, *downloader);
            };
            w.客户1.onClosed = [window, downloader] {
                UpdateConnectionClosed(*window, *downloader);
            };
            w.客户1.onStalled = [window, downloader] {
                UpdateConnectionLost(*window, *downloader, DownloadFailedText());
            };
            w.客户1.onTooSlow = [window, downloader] {
                UpdateConnectionLost(*window, *downloader, DownloadTooSlowText());
            };
            w.关闭.onClicked = [window] { window->Close(); };
            // The new program's instance guard must find the lock and the channel free: either
            // held a moment longer would end it as a second copy. Nothing is handed over to this
            // copy any more (its main window has gone), so it lets both go before the start.
            w.onHandingOver = [&state] {
                CloseFile(state.lockFile);
                state.lockFile = 0;
                state.handover.reset();
            };
        },
        target);
    updater.Show();
    return updater;
}

void OpenUpdaterWindow(ProgramState& state, const std::string& offeredVersion) {
    LoadUpdaterWindow(state, ThisProgramsUpdateTarget(offeredVersion));
}

}  // namespace kefan
