#pragma once

#include "platform/core/units.h"

// Looks shared by the window designs.
namespace kefan::looks {

// The designs' font; the toolkit maps it to a CJK font Linux has.
inline constexpr const char* kYaHei = "微软雅黑";

// A transparent label with white text in the designs' font.
inline Label::Look WhiteText(int pixelSize, bool bold) {
    Label::Look look;
    look.font = {kYaHei, pixelSize, bold};
    look.text = {255, 255, 255};
    look.colourSet = true;
    look.transparent = true;
    return look;
}

// A transparent label with the toolkit's own font and colours.
inline Label::Look Transparent() {
    Label::Look look;
    look.transparent = true;
    return look;
}

}  // namespace kefan::looks
