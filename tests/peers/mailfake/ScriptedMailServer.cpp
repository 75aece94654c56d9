/*
 * Accepts connections on a loopback port, cuts what arrives into lines and sends back what the
 * handler returns for each. Run polls the listening socket and starts one worker per connection;
 * Serve does the optional TLS handshake, sends the greeting and loops over a buffer of received
 * bytes. The waits for connections and for data are short polls, so that the loops can look at
 * m_stop. m_lock guards the recorded lines and m_handlerLock the handler.
 */
#include "ScriptedMailServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// One connection's byte stream, plain or TLS.
class Stream
{
public:
    Stream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    // Waits up to 100 ms; -1 closed, 0 nothing yet, else bytes read.
    int Read(char* buf, int size)
    {
        // Bytes that OpenSSL has already decrypted no longer show on the socket, so poll would
        // report nothing while part of a record still waits to be read.
        if (!(m_ssl && SSL_pending(m_ssl) > 0)) {
            pollfd p{m_fd, POLLIN, 0};
            const int r = poll(&p, 1, 100);
            if (r == 0)
                return 0;
            if (r < 0)
                return -1;
        }
        const int n = m_ssl ? SSL_read(m_ssl, buf, size) : static_cast<int>(read(m_fd, buf, size));
        return n > 0 ? n : -1;
    }
    void Write(const std::string& data)
    {
        if (data.empty())
            return;
        if (m_ssl)
            SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
        else if (send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) < 0)
            return;
    }

private:
    int m_fd;
    SSL* m_ssl;
};

} // namespace

ScriptedMailServer::ScriptedMailServer(std::string greeting, Handler handler, std::string chainFile,
                                       std::string keyFile)
    : m_greeting(std::move(greeting)), m_handler(std::move(handler)), m_chainFile(std::move(chainFile)),
      m_keyFile(std::move(keyFile))
{
    // A client that hangs up mid-answer must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname then reads it back for
    // Port().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(m_listen, 8) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("cannot listen on loopback");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
}

ScriptedMailServer::~ScriptedMailServer()
{
    // The order matters: Run sees the flag, joins the workers and returns, and only then may the
    // listening socket and the members they all use go away.
    m_stop = true;
    m_thread.join();
    close(m_listen);
}

std::vector<std::string> ScriptedMailServer::Lines() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

void ScriptedMailServer::Run()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_connections;
        m_workers.emplace_back([this, fd] {
            Serve(fd);
            close(fd);
        });
    }
    for (auto& t : m_workers)
        t.join();
}

void ScriptedMailServer::Serve(int fd)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(nullptr, SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, SSL_free);
    if (!m_chainFile.empty()) {
        ctx.reset(SSL_CTX_new(TLS_server_method()));
        if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), m_chainFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx.get(), m_keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        ssl.reset(SSL_new(ctx.get()));
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) != 1)
            return;
    }
    Stream stream(fd, ssl.get());
    stream.Write(m_greeting);
    std::string buffer;
    // Number of literal bytes still to be taken from the buffer; 0 means the next bytes are a
    // line.
    size_t literal = 0;
    char chunk[4096];
    while (!m_stop) {
        const int n = stream.Read(chunk, sizeof chunk);
        if (n < 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        for (;;) {
            // The literal is dropped only once it is complete, and it is not recorded in m_lines.
            // After "{5}" the input "hello" CRLF gives two handler calls: "<literal>", then an
            // empty line for the CRLF that ends the command.
            if (literal) {
                if (buffer.size() < literal)
                    break;
                buffer.erase(0, literal);
                literal = 0;
                std::lock_guard<std::mutex> guard(m_handlerLock);
                stream.Write(m_handler("<literal>"));
                continue;
            }
            const size_t eol = buffer.find("\r\n");
            if (eol == std::string::npos)
                break;
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 2);
            {
                // The line is recorded before the answer goes out, so a client that has its answer
                // finds the line in Lines(). This lock is released before the handler runs, so a
                // handler may call Lines() itself.
                std::lock_guard<std::mutex> guard(m_lock);
                m_lines.push_back(line);
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> guard(m_handlerLock);
                answer = m_handler(line);
            }
            if (getenv("MAIL_FAKE_TRACE"))
                fprintf(stderr, "fake < %s\nfake > %s", line.c_str(), answer.c_str());
            stream.Write(answer);
            // strtoul stops at the first non-digit, so "{12}" and "{12+}" both announce 12 bytes.
            // "{0}" leaves literal at 0 and brings no "<literal>" call.
            if (line.size() > 2 && line.back() == '}') {
                const size_t open = line.rfind('{');
                if (open != std::string::npos)
                    literal = strtoul(line.c_str() + open + 1, nullptr, 10);
            }
        }
    }
    if (ssl)
        SSL_shutdown(ssl.get());
}
