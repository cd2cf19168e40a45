#pragma once

#include <string>

namespace kefan {

// What a desktop gives a program it starts so that the program's window may come to the front
// over the window the user works in: an activation token on Wayland, a startup notification id
// on X11. Empty where the desktop gave none.
struct ActivationToken {
    std::string wayland;
    std::string x11;

    bool Empty() const { return wayland.empty() && x11.empty(); }
    bool operator==(const ActivationToken&) const = default;
};

// The token the desktop gave this process. Read it before the toolkit starts: the toolkit takes
// the X11 one out of the environment.
ActivationToken ActivationTokenFromEnvironment();

}  // namespace kefan
