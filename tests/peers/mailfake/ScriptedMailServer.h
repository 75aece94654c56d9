// A scripted line-protocol server on loopback for the cases a real mail
// server will not play: silence, refusals, malformed answers, chosen TLS
// certificates. Each connection is served on its own thread; the handler
// is called under one lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedMailServer
{
public:
    // Gets each received line without its CRLF; returns the bytes to answer
    // (empty: no answer). After a line ending in "{N}" the N bytes of the
    // literal are read and the handler gets "<literal>" instead of them.
    using Handler = std::function<std::string(const std::string& line)>;

    // With a chain file and key the connection is TLS from the first byte.
    ScriptedMailServer(std::string greeting, Handler handler, std::string chainFile = "",
                       std::string keyFile = "");
    ~ScriptedMailServer();
    ScriptedMailServer(const ScriptedMailServer&) = delete;
    ScriptedMailServer& operator=(const ScriptedMailServer&) = delete;

    int Port() const { return m_port; }
    int Connections() const { return m_connections; }
    std::vector<std::string> Lines() const;

private:
    void Run();
    void Serve(int fd);

    std::string m_greeting;
    Handler m_handler;
    std::string m_chainFile;
    std::string m_keyFile;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::mutex m_handlerLock;
    std::vector<std::thread> m_workers;
    std::thread m_thread;
};
