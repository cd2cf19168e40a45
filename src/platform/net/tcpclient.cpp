#include "platform/net/tcpclient.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "platform/core/qtext.h"

namespace kefan {

namespace {

// Bounds one block, and so the memory a batch of blocks can hold. Small blocks also keep a
// batch in the processor's cache until it is written: 64 KiB was the fastest on loopback.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// Longer waits are taken in steps, so that a timer interval never overflows.
constexpr std::int64_t kRateRecheckMs = 60'000;
constexpr int kRateRecheckWhileBlockedMs = 1'000;

}  // namespace

TcpClient::TcpClient(std::string name)
    : Component(std::move(name)),
      m_socket(new QTcpSocket),
      m_stall(new QTimer),
      m_rate(new QTimer) {
    m_socket->setReadBufferSize(kReadBufferBytes);
    m_stall->setSingleShot(true);
    m_rate->setSingleShot(true);
    QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
        if (!m_open) return;
        if (m_stallMs > 0) m_stall->start(m_stallMs);
        if (!m_dataPosted) {
            m_dataPosted = true;
            Post(&TcpClient::DeliverData);
        }
    });
    QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] {
        if (m_open) Post(&TcpClient::DeliverClosed);
    });
    QObject::connect(m_stall, &QTimer::timeout, m_stall, [this] {
        if (!m_open) return;
        // A handler above us is blocked in a wait; its caller decides once it returns.
        if (BlockingWait::Active()) {
            m_stall->start(m_stallMs);
            return;
        }
        Dispatch(onStalled);
    });
    QObject::connect(m_rate, &QTimer::timeout, m_rate, [this] {
        if (!m_open) return;
        if (BlockingWait::Active()) {
            m_rate->start(kRateRecheckWhileBlockedMs);
            return;
        }
        if (RateLeftMs() > 0) {
            ArmRateWatch();
        } else {
            Dispatch(onTooSlow);
        }
    });
}

std::int64_t TcpClient::RateLeftMs() const {
    // The moment the bytes taken so far stop being enough: the average since the connection
    // opened, looked at from the end of the grace on.
    const std::int64_t dueMs =
        std::max<std::int64_t>(m_rateGraceMs, m_taken * 1000 / m_minBytesPerSecond);
    return dueMs - m_since.elapsed();
}

void TcpClient::ArmRateWatch() {
    m_rate->stop();
    if (!m_open || m_minBytesPerSecond <= 0) return;
    m_rate->start(static_cast<int>(std::clamp<std::int64_t>(RateLeftMs(), 0, kRateRecheckMs)));
}

TcpClient::~TcpClient() {
    m_open = false;
    delete m_stall;
    delete m_rate;
    m_socket->abort();
    delete m_socket;
}

void TcpClient::Post(void (TcpClient::*deliver)()) {
    const unsigned generation = m_generation;
    QMetaObject::invokeMethod(
        m_socket,
        [this, generation, deliver] {
            if (generation == m_generation && m_open) (this->*deliver)();
        },
        Qt::QueuedConnection);
}

void TcpClient::DeliverData() {
    m_dataPosted = false;
    if (m_socket->bytesAvailable() > 0) Dispatch(onDataArrived);
}

void TcpClient::DeliverClosed() {
    if (m_socket->bytesAvailable() > 0) {
        m_dataPosted = false;
        Dispatch(onDataArrived);
    }
    // The data handler may have finished the connection itself.
    if (!m_open) return;
    m_open = false;
    m_stall->stop();
    m_rate->stop();
    Dispatch(onClosed);
}

bool TcpClient::Connect(const std::string& host, int port, int timeoutMs) {
    Disconnect();
    if (port <= 0 || port > 65535) return false;
    m_socket->connectToHost(ToQString(host), static_cast<quint16>(port));
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        LocalWait wait;
        const auto finish = [&wait] { wait.Finish(); };
        QObject::connect(m_socket, &QTcpSocket::connected, wait.Context(), finish);
        QObject::connect(m_socket, &QTcpSocket::errorOccurred, wait.Context(), finish);
        wait.Wait(timeoutMs);
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        return false;
    }
    ++m_generation;
    m_open = true;
    m_dataPosted = false;
    if (m_stallMs > 0) m_stall->start(m_stallMs);
    m_since.start();
    m_taken = 0;
    ArmRateWatch();
    return true;
}

bool TcpClient::Send(const std::string& bytes) {
    if (!m_open) return false;
    const qint64 written = m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    m_socket->flush();
    return written == static_cast<qint64>(bytes.size());
}

void TcpClient::Disconnect() {
    ++m_generation;
    m_open = false;
    m_dataPosted = false;
    m_stall->stop();
    m_rate->stop();
    m_socket->abort();
}

bool TcpClient::Connected() const { return m_open; }

std::string TcpClient::TakeReceived() {
    // Straight from the socket's buffer, without a QByteArray in between.
    std::string data(static_cast<std::size_t>(std::max<qint64>(m_socket->bytesAvailable(), 0)),
                     '\0');
    const qint64 read = m_socket->read(data.data(), static_cast<qint64>(data.size()));
    data.resize(static_cast<std::size_t>(std::max<qint64>(read, 0)));
    m_taken += static_cast<std::int64_t>(data.size());
    if (!data.empty()) ArmRateWatch();
    return data;
}

void TcpClient::SetMinimumRate(std::int64_t bytesPerSecond, int graceMs) {
    m_minBytesPerSecond = bytesPerSecond > 0 ? bytesPerSecond : 0;
    m_rateGraceMs = graceMs > 0 ? graceMs : 0;
    ArmRateWatch();
}

void TcpClient::SetStallTimeout(int ms) {
    m_stallMs = ms > 0 ? ms : 0;
    if (m_stallMs == 0) {
        m_stall->stop();
    } else if (m_open) {
        m_stall->start(m_stallMs);
    }
}

}  // namespace kefan
