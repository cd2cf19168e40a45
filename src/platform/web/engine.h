#pragma once

namespace kefan {

// Readies the browser engine for a program whose windows hold browser panes. Call it once,
// before the toolkit is created: it sets what the engine reads when it starts, and registers the
// profile's release and the cache's last clearing with the toolkit's shutdown.
void PrepareBrowserEngine();

}  // namespace kefan
