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
};

// This program's folder and executable, the public key compiled into it, and the version the
// server offers.
UpdateTarget ThisProgramsUpdateTarget(const std::string& offeredVersion);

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
