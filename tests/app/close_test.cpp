// The close button through the real program: the browser cache goes, cookies stay, and the
// program ends with exit code 0. A driver library loaded into the program clicks the button.
// A close while the configuration is read ends the reads and the program at once, silently.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "../support/process.h"
#include "../support/tempfile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A configuration server that answers the first file and then never again: every later request
// is held open. Notes the paths asked for and when the first held request was given up.
class StallingConfigServer {
public:
    StallingConfigServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(m_listener, 16) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            m_port = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { Serve(); });
    }
    ~StallingConfigServer() {
        m_stop = true;
        m_thread.join();
        for (const Client& client : m_clients) ::close(client.fd);
        ::close(m_listener);
    }
    StallingConfigServer(const StallingConfigServer&) = delete;
    StallingConfigServer& operator=(const StallingConfigServer&) = delete;

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::vector<std::string> Paths() {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }
    // When the client closed the first request held open; empty while it has not.
    std::optional<std::chrono::steady_clock::time_point> HeldGivenUpAt() {
        const std::lock_guard lock(m_mutex);
        return m_givenUp;
    }

private:
    struct Client {
        int fd;
        std::string received;
        bool held = false;
    };

    void Serve() {
        while (!m_stop) {
            std::vector<pollfd> fds = {{m_listener, POLLIN, 0}};
            for (const Client& client : m_clients) fds.push_back({client.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) m_clients.push_back({fd});
            }
            for (std::size_t i = fds.size() - 1; i > 0; --i) {
                if (fds[i].revents != 0 && !Take(m_clients[i - 1])) {
                    ::close(m_clients[i - 1].fd);
                    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i - 1));
                }
            }
        }
    }
    // False once the connection is done with.
    bool Take(Client& client) {
        char bytes[4096];
        const ssize_t n = ::recv(client.fd, bytes, sizeof bytes, 0);
        if (n <= 0) {
            const std::lock_guard lock(m_mutex);
            if (client.held && !m_givenUp) m_givenUp = std::chrono::steady_clock::now();
            return false;
        }
        client.received.append(bytes, static_cast<std::size_t>(n));
        if (client.held || client.received.find("\r\n\r\n") == std::string::npos) return true;
        const std::size_t start = client.received.find(' ') + 1;
        const std::string path =
            client.received.substr(start, client.received.find(' ', start) - start);
        {
            const std::lock_guard lock(m_mutex);
            m_paths.push_back(path);
        }
        if (path != "/cvp/xpjk.txt") {
            client.held = true;
            return true;
        }
        const std::string body = "http://127.0.0.1:9/ck/?url=";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        return false;
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<Client> m_clients;
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::optional<std::chrono::steady_clock::time_point> m_givenUp;
    std::thread m_thread;
};

class CloseButton : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(m_home.Path(), fs::perms::owner_all);
        // Where the program keeps the browser's cache and its other data (cookies).
        cacheFolder = m_home.Path() / "cache" / "kefan" / "browser";
        storageFolder = m_home.Path() / "data" / "kefan" / "browser";
        fs::create_directories(cacheFolder);
    }

    // Runs the program until the driver has clicked 关闭; the exit code, -1 if it did not end.
    int RunAndClose(const char* cookieName) {
        return Run({{"KEFAN_TEST_COOKIE", cookieName ? cookieName : ""}});
    }

    // Runs the program with the driver, these variables set besides; the exit code, -1 if it did
    // not end within 60 s. endedAt: when it was seen to have ended.
    int Run(const std::map<std::string, std::string>& more,
            std::chrono::steady_clock::time_point* endedAt = nullptr) {
        std::map<std::string, std::string> env = {
            {"XDG_RUNTIME_DIR", m_home.Path().string()},
            {"XDG_CACHE_HOME", (m_home.Path() / "cache").string()},
            {"XDG_DATA_HOME", (m_home.Path() / "data").string()},
            // Not the user's registry store, nor another test's running alongside.
            {"XDG_CONFIG_HOME", (m_home.Path() / "config").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LD_PRELOAD", DRIVER_PATH},
            // Sanitizer builds: the driver loads ahead of the runtime; the run's own options
            // still hold.
            {"ASAN_OPTIONS", Outer("ASAN_OPTIONS") + ":verify_asan_link_order=0"},
        };
        env.insert(more.begin(), more.end());
        const pid_t pid = SpawnWithEnvironment(KEFAN_PATH, env);
        if (pid <= 0) return -1;
        const int code = WaitForExit(pid, 60s);
        if (endedAt) *endedAt = std::chrono::steady_clock::now();
        if (code < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        return code;
    }

    static std::string Outer(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static int FilesBelow(const fs::path& folder) {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            files += !entry.is_directory();
        }
        return files;
    }

    fs::path Home() const { return m_home.Path(); }

    fs::path cacheFolder, storageFolder;

private:
    TempDir m_home;
};

}  // namespace

TEST_F(CloseButton, ClearsTheCacheKeepsCookiesAndEndsWithZero) {
    Write(cacheFolder / "Cache" / "Cache_Data" / "f_000001", "cached page");
    Write(cacheFolder / "left" / "over" / "deep", "x");
    const fs::path beside = cacheFolder.parent_path() / "kept";
    Write(beside, "not the browser's cache");
    // A link inside the cache folder is removed, never followed out of it.
    const fs::path outside = cacheFolder.parent_path() / "outside";
    Write(outside / "file", "y");
    fs::create_directory_symlink(outside, cacheFolder / "link");

    ASSERT_EQ(RunAndClose("kefanTestCookie"), 0);
    EXPECT_EQ(FilesBelow(cacheFolder), 0);
    EXPECT_FALSE(fs::exists(cacheFolder / "Cache" / "Cache_Data" / "f_000001"));
    EXPECT_FALSE(fs::is_symlink(cacheFolder / "link"));
    EXPECT_TRUE(fs::is_directory(cacheFolder / "left" / "over")) << "folders stay";
    EXPECT_EQ(Read(outside / "file"), "y");
    EXPECT_EQ(Read(beside), "not the browser's cache");
    ASSERT_NE(Read(storageFolder / "Cookies").find("kefanTestCookie"), std::string::npos)
        << "the cookie is stored";

    // The next run's clearing leaves the stored cookie alone too.
    Write(cacheFolder / "f_000002", "cached again");
    ASSERT_EQ(RunAndClose(nullptr), 0);
    EXPECT_EQ(FilesBelow(cacheFolder), 0);
    EXPECT_NE(Read(storageFolder / "Cookies").find("kefanTestCookie"), std::string::npos);
}

// A close while the configuration is read, half a second into a read that would never end: the
// read ends at once, nothing more is read, no message box appears and the program ends with 0.
TEST_F(CloseButton, ACloseDuringTheReadsEndsThemAndTheProgramSilently) {
    struct Case {
        const char* name;
        const char* how;  // as the driver takes it
    };
    for (const Case& c :
         {Case{"the close button", "button"}, Case{"the window manager's close", "window"}}) {
        SCOPED_TRACE(c.name);
        StallingConfigServer server;
        const fs::path record = Home() / "record";
        fs::remove(record);
        std::chrono::steady_clock::time_point ended;
        EXPECT_EQ(Run({{"KEFAN_CONFIG_SERVER_HOST", server.Host()},
                       {"KEFAN_TEST_CLOSE_DURING_READS", c.how},
                       {"KEFAN_TEST_CLOSE_RECORD", record.string()}},
                      &ended),
                  0);
        std::istringstream lines(Read(record));
        std::string word;
        std::int64_t closeNs = 0;
        int boxes = 0;
        while (lines >> word) {
            if (word == "close") lines >> closeNs;
            boxes += word == "box";
        }
        EXPECT_EQ(boxes, 0) << "no message box";
        ASSERT_NE(closeNs, 0) << "the driver closed the window";
        const std::chrono::steady_clock::time_point closedAt{std::chrono::nanoseconds(closeNs)};
        EXPECT_EQ(server.Paths(), (std::vector<std::string>{"/cvp/xpjk.txt", "/cvp/fuwuqi.txt"}))
            << "nothing is read after the close";
        const auto givenUp = server.HeldGivenUpAt();
        ASSERT_TRUE(givenUp.has_value()) << "the held read was given up";
        EXPECT_LT(*givenUp - closedAt, 1s) << "at once";
        EXPECT_LT(ended - closedAt, 1s) << "and the program ended with it";
    }
}
