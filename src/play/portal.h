#pragma once

namespace kefan {

class MainWindow;

// The portal pane's events. The pane never opens windows: the link under the mouse, kept from
// its status text, is played or copied as a magnet link instead.

// 框2 written: 框1 and 框5 take its last 40 bytes, 框3 its first bytes as long as the redirect
// prefix, and 框4 the last 40 bytes when it is a redirect link (otherwise 框4 keeps its value).
void TrackPortalStatus(MainWindow& window);

// Status text changed: the link under the mouse goes into 框2.
void PortalStatusTextChanged(MainWindow& window);

// New window requested: plays a redirect link's hash, or copies a plain 40-byte tail as a
// magnet link, or does nothing. Always false: the window is cancelled.
bool PortalNewWindowRequested(MainWindow& window);

// Plays "magnet:?xt=urn:btih:" + 框4 in the player pane and shows the player page.
void StartPortalPlay(MainWindow& window);

// Puts "magnet:?xt=urn:btih:" + 框5 on the clipboard and says so.
void CopyPortalMagnet(MainWindow& window);

// Download complete: the cover label shows and the cloud search box is back in place.
void PortalDownloadComplete(MainWindow& window);

}  // namespace kefan
