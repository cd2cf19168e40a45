#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// A listening socket on a free loopback port, for the test servers that speak raw bytes.
struct LoopbackListener {
    int fd = -1;
    int port = 0;
};

inline LoopbackListener ListenOnLoopback() {
    LoopbackListener listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener.fd, 8);
    ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &size);
    listener.port = ntohs(address.sin_port);
    return listener;
}
