// A scripted mail server inside the connection: the mail library's platform
// handler hands out in-memory sockets that play a script as the server's
// side, on the caller's thread, without a port or a wait. Where a real
// server would fall silent the connection ends at once, instead of after
// the 30-second time-out.
//
// The script: blocks separated by lines of a single "~". Each connection
// takes the next block as its greeting and each client line the next one as
// its answer ("$T" stands for the line's first word, the tag of an IMAP
// command; a line without a blank, a SASL response, keeps the tag before
// it); the lines of a message sent with DATA and the bytes of a literal or
// BDAT chunk take none. When the script is used up the server hangs up.
// MAIL_FUZZ_TRACE=1 prints the exchange.
#pragma once

#include <vmime/exception.hpp>
#include <vmime/net/socket.hpp>
#include <vmime/platform.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mailfake {

class Script
{
public:
    void Load(const std::string& text)
    {
        m_blocks.assign(1, std::string());
        m_next = 0;
        for (size_t i = 0; i < text.size();) {
            if ((i == 0 || text[i - 1] == '\n') && text.compare(i, 2, "~\n") == 0) {
                m_blocks.emplace_back();
                i += 2;
            } else {
                m_blocks.back() += text[i++];
            }
        }
    }
    // False once the script is used up.
    bool Next(const std::string& tag, std::string& answer)
    {
        if (m_next >= m_blocks.size())
            return false;
        answer = m_blocks[m_next++];
        for (size_t p = 0; (p = answer.find("$T", p)) != std::string::npos; p += tag.size())
            answer.replace(p, 2, tag);
        return true;
    }

private:
    std::vector<std::string> m_blocks;
    size_t m_next = 0;
};

// The script the sockets play; one at a time, on one thread.
inline Script g_mailScript;
inline const bool g_mailScriptTrace = getenv("MAIL_FUZZ_TRACE") != nullptr;

// One connection to the scripted server.
class ScriptedSocket : public vmime::net::socket
{
public:
    explicit ScriptedSocket(vmime::shared_ptr<vmime::net::timeoutHandler> th) : m_timeout(std::move(th)) {}

    void connect(const vmime::string&, const vmime::port_t) override
    {
        m_connected = g_mailScript.Next("", m_pending);
        KeepOutLibraryFaults(m_pending);
        if (g_mailScriptTrace)
            fprintf(stderr, m_connected ? "connect, server: %s" : "connection refused\n", m_pending.c_str());
        if (!m_connected)
            throw vmime::exceptions::connection_error("connection refused");
    }
    void disconnect() override { m_connected = false; }
    bool isConnected() const override { return m_connected; }
    bool waitForRead(const int) override { return true; }
    bool waitForWrite(const int) override { return true; }

    void receive(vmime::string& buffer) override
    {
        // Nothing more to say: the server hangs up.
        if (m_pending.empty()) {
            m_connected = false;
            throw vmime::exceptions::socket_exception("connection closed by the server");
        }
        // A line at a time: what the client has not read yet stays here.
        const size_t eol = m_pending.find('\n');
        const size_t n = eol == std::string::npos ? m_pending.size() : eol + 1;
        buffer.assign(m_pending, 0, n);
        m_pending.erase(0, n);
    }
    size_t receiveRaw(vmime::byte_t* buffer, const size_t count) override
    {
        if (m_pending.empty()) {
            m_connected = false;
            throw vmime::exceptions::socket_exception("connection closed by the server");
        }
        const size_t n = std::min(count, m_pending.size());
        std::copy_n(m_pending.data(), n, buffer);
        m_pending.erase(0, n);
        return n;
    }

    void send(const vmime::string& buffer) override { Take(buffer.data(), buffer.size()); }
    void send(const char* str) override { Take(str, strlen(str)); }
    void sendRaw(const vmime::byte_t* buffer, const size_t count) override
    {
        Take(reinterpret_cast<const char*>(buffer), count);
    }
    size_t sendRawNonBlocking(const vmime::byte_t* buffer, const size_t count) override
    {
        sendRaw(buffer, count);
        return count;
    }

    size_t getBlockSize() const override { return 16384; }
    unsigned int getStatus() const override { return 0; }
    const vmime::string getPeerName() const override { return "mail.example.test"; }
    const vmime::string getPeerAddress() const override { return "127.0.0.1"; }
    vmime::shared_ptr<vmime::net::timeoutHandler> getTimeoutHandler() override { return m_timeout; }
    void setTracer(vmime::shared_ptr<vmime::net::tracer> tracer) override { m_tracer = tracer; }
    vmime::shared_ptr<vmime::net::tracer> getTracer() override { return m_tracer; }

private:
    void Take(const char* data, size_t size)
    {
        if (!m_connected)
            throw vmime::exceptions::socket_exception("connection closed by the server");
        for (size_t i = 0; i < size; ++i) {
            if (m_skip) {
                --m_skip;
                continue;
            }
            m_line += data[i];
            if (m_line.size() >= 2 && m_line.compare(m_line.size() - 2, 2, "\r\n") == 0) {
                m_line.resize(m_line.size() - 2);
                Line(m_line);
                m_line.clear();
            }
        }
    }

    void Line(const std::string& line)
    {
        if (g_mailScriptTrace)
            fprintf(stderr, "client: %s\n", line.c_str());
        if (m_inData) {
            if (line != ".")
                return;
            m_inData = false;
        }
        // A line without a blank (a SASL response) goes on the command before it.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            m_tag = line.substr(0, blank);
        std::string upper = line.substr(0, blank);
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string answer;
        if (!g_mailScript.Next(m_tag, answer)) {
            if (g_mailScriptTrace)
                fprintf(stderr, "server hangs up\n");
            m_connected = false;
            return;
        }
        KeepOutLibraryFaults(answer);
        m_pending += answer;
        if (line.size() >= m_tag.size() + 11 && line.compare(m_tag.size(), 11, " CAPABILITY") == 0)
            DropContinuations(m_pending);
        if (g_mailScriptTrace)
            fprintf(stderr, "server: %s", answer.c_str());
        if (upper == "DATA")
            m_inData = true;
        // A chunk's or literal's bytes follow the line unanswered.
        if (upper == "BDAT")
            m_skip = strtoul(line.c_str() + 5, nullptr, 10);
        else if (line.size() > 2 && line.back() == '}') {
            const size_t open = line.rfind('{');
            if (open != std::string::npos)
                m_skip = strtoul(line.c_str() + open + 1, nullptr, 10);
        }
    }

    // The mail library's Debian build dereferences a null pointer on two
    // server answers: a continuation request ("+") read as the answer to
    // CAPABILITY, and an "AUTH=" capability without a name. Faults outside
    // this program (a server can end it with them), kept out of the script so
    // that the runs find others.
    static void KeepOutLibraryFaults(std::string& text)
    {
        for (size_t p = 0; p + 5 <= text.size(); ++p) {
            if (strncasecmp(text.c_str() + p, "AUTH=", 5) != 0)
                continue;
            const unsigned char next = p + 5 < text.size() ? text[p + 5] : ' ';
            if (next <= ' ' || next >= 0x7f || strchr("(){%*\"\\]", next))
                text.insert(p + 5, "X");
        }
    }
    static void DropContinuations(std::string& text)
    {
        for (size_t p = 0; p < text.size();) {
            const size_t eol = text.find('\n', p);
            const size_t end = eol == std::string::npos ? text.size() : eol + 1;
            if (text[p] == '+')
                text.erase(p, end - p);
            else
                p = end;
        }
    }

    vmime::shared_ptr<vmime::net::timeoutHandler> m_timeout;
    vmime::shared_ptr<vmime::net::tracer> m_tracer;
    bool m_connected = false;
    std::string m_pending;
    std::string m_line;
    std::string m_tag;
    bool m_inData = false;
    size_t m_skip = 0;
};

class ScriptedSocketFactory : public vmime::net::socketFactory
{
public:
    vmime::shared_ptr<vmime::net::socket> create() override { return create(nullptr); }
    vmime::shared_ptr<vmime::net::socket> create(vmime::shared_ptr<vmime::net::timeoutHandler> th) override
    {
        return vmime::make_shared<ScriptedSocket>(th);
    }
};

class ScriptedPlatform : public vmime::platforms::posix::posixHandler
{
public:
    vmime::shared_ptr<vmime::net::socketFactory> getSocketFactory() override { return m_factory; }

private:
    vmime::shared_ptr<ScriptedSocketFactory> m_factory = vmime::make_shared<ScriptedSocketFactory>();
};

// Plays the script on every connection the mail library makes from now on
// until the guard goes (the system's sockets again).
class ScriptedSockets
{
public:
    explicit ScriptedSockets(const std::string& script)
    {
        vmime::platform::setHandler<ScriptedPlatform>();
        Load(script);
    }
    ~ScriptedSockets() { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); }
    ScriptedSockets(const ScriptedSockets&) = delete;
    ScriptedSockets& operator=(const ScriptedSockets&) = delete;

    static void Load(const std::string& script) { g_mailScript.Load(script); }
};

} // namespace mailfake
