#pragma once

#include "platform/core/units.h"

// The program's images, loaded once from the built-in assets. Toggles compare a button's image
// with these byte for byte.
namespace kefan::images {

const ImageBytes& Get(const char* fileName);

inline const ImageBytes& Landing() { return Get("landing.svg"); }
inline const ImageBytes& Logo() { return Get("logo.svg"); }
inline const ImageBytes& PlayNormal() { return Get("play_normal.svg"); }
inline const ImageBytes& PlayHover() { return Get("play_hover.svg"); }
inline const ImageBytes& LikeNormal() { return Get("like_normal.svg"); }
inline const ImageBytes& LikeHover() { return Get("like_hover.svg"); }
inline const ImageBytes& Home() { return Get("home.svg"); }
inline const ImageBytes& OnTopOff() { return Get("ontop_off.svg"); }
inline const ImageBytes& OnTopOn() { return Get("ontop_on.svg"); }
inline const ImageBytes& CompactOff() { return Get("compact_off.svg"); }
inline const ImageBytes& CompactOn() { return Get("compact_on.svg"); }
inline const ImageBytes& StripOff() { return Get("strip_off.svg"); }
inline const ImageBytes& StripOn() { return Get("strip_on.svg"); }

// Navigation buttons, left to right: player, portal, picture, search, info.
enum class Nav { Player, Portal, Picture, Search, Info };
const ImageBytes& NavNormal(Nav button);
const ImageBytes& NavSelected(Nav button);

}  // namespace kefan::images
