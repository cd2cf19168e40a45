#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <string>

#include "platform/core/units.h"

class QTcpSocket;
class QTimer;

namespace kefan {

// TCP client component. Connecting and sending block the caller (in a local event loop that
// takes no user input); what arrives is reported by data-arrival events, each of which finds
// every byte readable at that moment. Events are delivered from the message loop, never from
// inside the socket's own notification, so a handler may disconnect and connect again.
class TcpClient : public Component {
public:
    explicit TcpClient(std::string name);
    ~TcpClient() override;

    // host is a dotted address or a name (GBK). False on failure or after timeoutMs.
    bool Connect(const std::string& host, int port, int timeoutMs);
    // Sends every byte and nothing else. False when not connected or the write failed.
    bool Send(const std::string& bytes);
    // Closes the connection; raises no event.
    void Disconnect();
    bool Connected() const;
    // Every byte received and not yet taken.
    std::string TakeReceived();

    // Longest silence of an open connection before onStalled; 0 turns the watch off.
    void SetStallTimeout(int ms);
    // A floor under the average speed: from graceMs after connecting on, the bytes taken since
    // connecting must average bytesPerSecond, or onTooSlow. A trickle that restarts the stall watch
    // with every byte cannot hold the connection open for long. 0 turns the watch off.
    void SetMinimumRate(std::int64_t bytesPerSecond, int graceMs);

    Handler onDataArrived;
    // The peer closed the connection or it broke. Data that came before the close is delivered
    // first.
    Handler onClosed;
    // The connection is open and nothing arrived for the stall time-out.
    Handler onStalled;
    // The connection is open and has fallen behind the minimum rate.
    Handler onTooSlow;

private:
    void Post(void (TcpClient::*deliver)());
    void DeliverData();
    void DeliverClosed();
    void ArmRateWatch();
    std::int64_t RateLeftMs() const;

    QTcpSocket* m_socket;
    QTimer* m_stall;
    int m_stallMs = 0;
    QTimer* m_rate;
    std::int64_t m_minBytesPerSecond = 0;
    int m_rateGraceMs = 0;
    QElapsedTimer m_since;  // the connection's start
    std::int64_t m_taken = 0;
    // Bumped by every connect and disconnect, so deliveries meant for an earlier connection
    // are dropped.
    unsigned m_generation = 0;
    bool m_open = false;
    bool m_dataPosted = false;
};

}  // namespace kefan
