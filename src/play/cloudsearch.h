#pragma once

namespace kefan {

class MainWindow;

// 云搜索框 changed: its text goes into the first text field of the portal page, as if typed
// there, and the keyboard focus comes back to the box.
void MirrorCloudSearch(MainWindow& window);

}  // namespace kefan
