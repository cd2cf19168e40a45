#pragma once

// A client of the hand-over channel at the level of the system's sockets: tests send what no
// copy of the program would, and can send from a forked child that runs as another user.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

class ChannelClient {
public:
    ChannelClient() = default;
    ~ChannelClient() { Close(); }
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    // Connects to an abstract socket name. Only system calls: safe in a forked child.
    bool Connect(const std::string& abstractName) {
        Close();
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (abstractName.size() + 1 > sizeof address.sun_path) return false;
        std::memcpy(address.sun_path + 1, abstractName.data(), abstractName.size());
        const auto size =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    }

    // Sends all bytes; false when the other end stopped taking them.
    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    struct Reply {
        std::string bytes;
        bool closed = false;  // the other end closed within the time
    };
    // Reads until the other end closes or the time is up; pump runs between short waits (a
    // server in this process needs its event loop).
    Reply Answer(int ms, const std::function<void()>& pump = nullptr) {
        Reply reply;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (pump) pump();
            pollfd waiting{m_fd, POLLIN, 0};
            if (::poll(&waiting, 1, pump ? 10 : 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                reply.closed = true;
                break;
            }
            reply.bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return reply;
    }

    // Whether the other end has closed, without waiting. For a client that expects no bytes.
    bool ClosedNow() {
        pollfd waiting{m_fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&waiting, 1, 0) > 0 && ::recv(m_fd, &byte, 1, MSG_PEEK) <= 0;
    }

    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A frame's head (the tag and the length, most significant byte first) for any length, also
// those no sender would write.
inline std::string HandoverHead(std::uint32_t size) {
    std::string head = "KFH1";
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>((size >> shift) & 0xFF);
    return head;
}
