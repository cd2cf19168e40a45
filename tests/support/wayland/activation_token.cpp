// kefan-activation-token: asks the Wayland compositor for an activation token, as a launcher
// does for the program it starts, and prints it. Exit codes: 2 no compositor, 3 no activation
// protocol, 4 no token.

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client.h"

namespace {
xdg_activation_v1* g_activation = nullptr;
std::string g_token;
bool g_done = false;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        g_activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

void Done(void*, xdg_activation_token_v1*, const char* token) {
    g_token = token;
    g_done = true;
}
const xdg_activation_token_v1_listener kToken{Done};
}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return 2;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!g_activation) return 3;
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(g_activation);
    xdg_activation_token_v1_add_listener(token, &kToken, nullptr);
    xdg_activation_token_v1_commit(token);
    while (!g_done && wl_display_dispatch(display) != -1) {
    }
    if (!g_done) return 4;
    std::printf("%s\n", g_token.c_str());
    return 0;
}
