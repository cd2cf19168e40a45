#pragma once

#include <string>

#include "platform/core/units.h"
#include "platform/core/window.h"
#include "platform/core/zip.h"
#include "platform/net/tcpclient.h"

namespace kefan {

// Where an update is installed and whose signature it must carry.
struct UpdateTarget {
    std::string programDir;         // the program's folder, no trailing separator
    std::string runningExecutable;  // the file this process was started from
    std::string publicKey;          // minisign public key; empty refuses every package
    std::string offeredVersion;     // the server's version text (GBK) the signature must name
    // programDir is this user's own copy's folder (the program's own folder cannot be written,
    // or this is that copy): the release is tried before it goes in and its version marker is
    // written, and the running executable is not removed.
    bool separateCopy = false;
};

// This program's folder and executable, the public key compiled into it, and the version the
// server offers. Where this user cannot write the program's folder (a system package), the
// folder is the user's own copy's (UserProgramFolder), made when missing.
UpdateTarget ThisProgramsUpdateTarget(const std::string& offeredVersion);
// The same for a program in folder own started from runningExecutable.
UpdateTarget UpdateTargetFor(const std::string& own, const std::string& runningExecutable,
                             const std::string& publicKey, const std::string& offeredVersion);

// The update window: 392 x 88, every unit a child of the background picture.
class UpdaterWindow : public Window {
public:
    explicit UpdaterWindow(UpdateTarget target);

    const UpdateTarget target;

    PictureBox 图片框1;
    Label 透明标签1;
    ProgressBar 进度条1;
    // Shown in place of the progress bar when the update cannot go on.
    Label 提示标签;
    PictureButton 关闭;
    TcpClient 客户1;
    ZipComponent ZIP压缩1;

    // Raised just before the new program starts: it must find this one's instance lock and
    // hand-over channel free.
    Handler onHandingOver;
};

}  // namespace kefan
