// A loopback relay in front of a test server, so that a test can take the
// server away from the program (Stop: new connections are refused, open ones
// closed), cut its answers midway (CutAfter: each connection is closed once
// that many bytes came from the server since the call), or slow it down (a
// rate for each direction, shared by all connections, so that a transfer of
// tens of megabytes takes seconds and its progress can be watched).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace test_net {

class TcpRelay
{
public:
    // bytesPerSecond 0: as fast as the sockets go.
    explicit TcpRelay(int targetPort, uint64_t bytesPerSecond = 0) : m_target(targetPort), m_rate(bytesPerSecond)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = Loopback(0);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_accept = std::thread([this] { AcceptLoop(); });
    }
    ~TcpRelay()
    {
        Stop();
        if (m_accept.joinable())
            m_accept.join();
        std::list<std::thread> pumps;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            pumps.swap(m_pumps);
        }
        for (std::thread& t : pumps)
            t.join();
    }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // 0 when no port could be had.
    int Port() const { return m_port; }

    // As a stopped server: connections are refused from now on, open ones end.
    void Stop()
    {
        m_stopped = true;
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_listen >= 0) {
            shutdown(m_listen, SHUT_RDWR);
            close(m_listen);
            m_listen = -1;
        }
        for (int fd : m_open)
            shutdown(fd, SHUT_RDWR);
    }

    // Every connection, open or new, ends once it passed this many server bytes from now on;
    // -1: none from now on.
    void CutAfter(int64_t bytes)
    {
        ++m_generation;
        m_cutAfter = bytes;
    }

    // Connections cut by CutAfter so far.
    int Cuts() const { return m_cuts; }

    // Keeps what the server sends on connections from now on, for ServerSent.
    void KeepServerBytes() { m_keep = true; }
    // True when one connection's server bytes kept so far hold text.
    bool ServerSent(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const std::string& stream : m_streams)
            if (stream.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // One direction's pace: each block waits for its share of the rate.
    struct Pace
    {
        std::mutex lock;
        std::chrono::steady_clock::time_point next{};
    };

    void Wait(Pace& pace, size_t bytes)
    {
        using namespace std::chrono;
        const auto cost = duration_cast<steady_clock::duration>(nanoseconds(bytes * 1000000000ull / m_rate));
        steady_clock::time_point until;
        {
            std::lock_guard<std::mutex> hold(pace.lock);
            const auto now = steady_clock::now();
            pace.next = std::max(pace.next, now) + cost;
            until = pace.next;
        }
        // The rate itself, not a wait for a condition.
        std::this_thread::sleep_until(until);
    }

    static sockaddr_in Loopback(int port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        return addr;
    }

    void AcceptLoop()
    {
        for (;;) {
            int fd = -1;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                fd = m_listen;
            }
            if (fd < 0 || m_stopped)
                return;
            const int client = accept(fd, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr = Loopback(m_target);
            if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                close(client);
                if (server >= 0)
                    close(server);
                continue;
            }
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_stopped) {
                close(client);
                close(server);
                return;
            }
            m_open.push_back(client);
            m_open.push_back(server);
            m_streams.emplace_back();
            std::string* stream = m_keep ? &m_streams.back() : nullptr;
            m_pumps.emplace_back([this, client, server, stream] { Pump(client, server, stream); });
        }
    }

    void Pump(int client, int server, std::string* stream)
    {
        int generation = -1;
        int64_t fromServer = 0;
        char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                break;
            bool ended = false;
            for (int i = 0; i < 2 && !ended; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ended = true;
                    break;
                }
                ssize_t give = n;
                if (i == 1 && m_cutAfter >= 0) {
                    if (generation != m_generation) {
                        generation = m_generation;
                        fromServer = 0;
                    }
                    const int64_t room = m_cutAfter - fromServer;
                    give = room < n ? static_cast<ssize_t>(room < 0 ? 0 : room) : n;
                    fromServer += give;
                    if (give < n) {
                        ++m_cuts;
                        ended = true;
                    }
                }
                if (m_rate != 0) {
                    Wait(i == 0 ? m_up : m_down, static_cast<size_t>(give));
                    if (m_stopped)
                        break;
                }
                if (i == 1 && stream) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    stream->append(buffer, static_cast<size_t>(give));
                }
                const int to = i == 0 ? server : client;
                for (ssize_t off = 0; off < give;) {
                    // A peer that has gone must end the pump, not the test (SIGPIPE).
                    const ssize_t w = send(to, buffer + off, static_cast<size_t>(give - off), MSG_NOSIGNAL);
                    if (w <= 0) {
                        ended = true;
                        break;
                    }
                    off += w;
                }
            }
            if (ended)
                break;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        m_open.remove(client);
        m_open.remove(server);
        shutdown(client, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
        close(client);
        close(server);
    }

    const int m_target;
    const uint64_t m_rate;
    Pace m_up, m_down;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopped{false};
    std::atomic<int> m_generation{0};
    std::atomic<int64_t> m_cutAfter{-1};
    std::atomic<int> m_cuts{0};
    std::mutex m_lock;
    std::list<int> m_open;
    std::list<std::thread> m_pumps;
    std::atomic<bool> m_keep{false};
    std::list<std::string> m_streams; // one a connection; filled only while m_keep
    std::thread m_accept;
};

} // namespace test_net
