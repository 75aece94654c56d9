// A loopback TCP forwarder in front of a peer, at a set rate each way: the
// program talks to its port, and a transfer of tens of megabytes takes
// seconds, long enough for its progress to be watched.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace road {

class Forwarder
{
public:
    // bytesPerSecond for each direction, shared by all connections.
    Forwarder(int upstreamPort, uint64_t bytesPerSecond);
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;
    ~Forwarder() { Stop(); }

    // Listens on a free loopback port; false when it cannot.
    bool Start();
    // Closes the port and every connection.
    void Stop();
    int Port() const { return m_port; }
    // Bytes passed on so far, towards the peer and back.
    uint64_t Sent() const { return m_sent; }
    uint64_t Received() const { return m_received; }

private:
    // One direction's pace: each block waits for its share of the rate.
    struct Pace
    {
        std::mutex lock;
        std::chrono::steady_clock::time_point next{};
    };
    void Accept();
    void Pump(int from, int to, Pace& pace, std::atomic<uint64_t>& count);
    void Wait(Pace& pace, size_t bytes);

    const int m_upstream;
    const uint64_t m_rate;
    int m_listen = -1, m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_sent{0}, m_received{0};
    Pace m_up, m_down;
    std::thread m_acceptor;
    std::mutex m_lock; // m_sockets, m_pumps
    std::vector<int> m_sockets;
    std::vector<std::thread> m_pumps;
};

} // namespace road
