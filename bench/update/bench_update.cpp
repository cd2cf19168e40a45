// The downloader timed against curl (see run and compare.py):
//   serve <package> <signature>   loopback HTTP server for both clients; prints its port
//   download <port> <folder>      the downloader; prints seconds and peak memory growth in MB

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/core/program.h"
#include "system/files.h"
#include "update/downloader.h"
#include "update/updaterwindow.h"

using namespace kefan;

namespace {

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sends one file per request, whole, with sendfile: fast enough that the clients set the pace.
int Serve(const char* package, const char* signature) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const bool wantsSignature = request.find(".minisig ") != std::string::npos;
        const int file = ::open(wantsSignature ? signature : package, O_RDONLY);
        struct stat info {};
        ::fstat(file, &info);
        const std::string header =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(info.st_size) + "\r\n\r\n";
        ::write(client, header.data(), header.size());
        off_t offset = 0;
        while (offset < info.st_size) {
            if (::sendfile(client, file, &offset,
                           static_cast<std::size_t>(info.st_size - offset)) <= 0)
                break;
        }
        ::close(file);
        ::shutdown(client, SHUT_WR);
        while (::read(client, buffer, sizeof buffer) > 0) {
        }
        ::close(client);
    }
}

int Download(int argc, char** argv, const char* port, const char* folder) {
    Toolkit toolkit(argc, argv);
    const long rssBefore = StatusKb("VmRSS:");
    UpdaterWindow window(UpdateTarget{folder, "", ""});
    UpdateDownloader downloader;
    bool done = false;
    window.客户1.onDataArrived = [&] {
        if (HandleReceivedData(window, downloader, window.客户1.TakeReceived()) !=
            BlockResult::Pending) {
            done = true;
            QCoreApplication::exit(0);
        }
    };
    window.客户1.onClosed = [] { QCoreApplication::exit(1); };
    const auto start = std::chrono::steady_clock::now();
    if (!StartDownload(window, downloader, "http://127.0.0.1/kefan.zip", std::atoi(port),
                       std::string(folder) + "/kefan.zip",
                       std::numeric_limits<std::int64_t>::max())) {
        return 1;
    }
    QCoreApplication::exec();
    const double seconds = Seconds(start);
    std::printf("%.4f %.1f\n", seconds, (StatusKb("VmHWM:") - rssBefore) / 1024.0);
    return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc == 4) return Serve(argv[2], argv[3]);
    if (command == "download" && argc == 4) return Download(argc, argv, argv[2], argv[3]);
    std::fprintf(stderr, "usage: bench_update serve|download ...\n");
    return 2;
}
