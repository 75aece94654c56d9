// The cloud peer as its own process (the cloud_peer program), for tests that
// kill it mid-transfer and for the benchmark, and a sign-in that gives the
// "Cookie:" line of a transfer packet.
#pragma once

#include "peers/common/HttpPeer.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the peer program as a child process and learns where it listens by reading the child's
// standard output. CloudSignIn then logs in at that port and turns the session cookie into a
// packet line. Port and Certificate have a meaning only after Start has returned true. Kill, which
// the destructor also calls, ends the child and reaps it; copying is deleted because two objects
// with one pid would both kill it.
class CloudPeerProcess
{
public:
    CloudPeerProcess() = default;
    CloudPeerProcess(const CloudPeerProcess&) = delete;
    CloudPeerProcess& operator=(const CloudPeerProcess&) = delete;
    ~CloudPeerProcess() { Kill(); }

    // Starts program on store and waits for its address; extra: more of its
    // options.
    bool Start(const std::string& program, const std::string& store, bool https,
               const std::string& account, int lifetimeSeconds = 900,
               const std::vector<std::string>& extra = {})
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        std::vector<std::string> args = {program, "--store", store, "--account", account, "--lifetime",
                                         std::to_string(lifetimeSeconds)};
        if (https)
            args.push_back("--https");
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = fork();
        if (m_pid == 0) {
            // The child's standard output becomes the pipe's write end, so what the program prints
            // reaches the parent.
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails; _exit skips the exit handlers and stdio buffers
            // inherited from the parent.
            _exit(127);
        }
        // The parent must drop its own write end, or fgets would never see end of file when the
        // child dies without printing.
        close(out[1]);
        if (m_pid < 0) {
            close(out[0]);
            return false;
        }
        FILE* in = fdopen(out[0], "r");
        char line[4096];
        if (in && fgets(line, sizeof line, in)) {
            std::string url = line;
            m_port = std::stoi(url.substr(url.rfind(':') + 1));
        }
        if (in && https && fgets(line, sizeof line, in)) {
            m_certificate = line;
            // Keeps what follows the first space of "certificate: PATH"; the newline goes next.
            m_certificate = m_certificate.substr(m_certificate.find(' ') + 1);
            m_certificate.pop_back();
        }
        if (in)
            fclose(in);
        m_https = https;
        return m_port > 0;
    }

    void Kill()
    {
        // The guard matters: kill with pid -1 would signal every process the caller may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        m_port = 0;
    }

    pid_t Pid() const { return m_pid; }
    int Port() const { return m_port; }
    // The DER file of an HTTPS peer's certificate.
    const std::string& Certificate() const { return m_certificate; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_https = false;
    std::string m_certificate;
};

// Signs in on the peer at port; the packet's cookie line, or "" when refused.
inline std::wstring CloudSignIn(int port, bool https, const std::string& user, const std::string& password)
{
    std::string form = "userName=" + httplib::detail::encode_query_param(user) +
                       "&password=" + httplib::detail::encode_query_param(password);
    auto post = [&](auto& client) -> std::string {
        auto res = client.Post("/auth/login", form, "application/x-www-form-urlencoded");
        return res ? res->get_header_value("Set-Cookie") : std::string();
    };
    std::string cookie;
    if (https) {
        httplib::SSLClient tls("127.0.0.1", port);
        tls.enable_server_certificate_verification(false);
        cookie = post(tls);
    } else {
        httplib::Client plain("127.0.0.1", port);
        cookie = post(plain);
    }
    size_t at = cookie.find("SESSION=");
    if (at == std::string::npos)
        return std::wstring();
    std::string session = cookie.substr(at, cookie.find(';', at) - at);
    // For "joe@corp" the name is "corp"; without an "@", npos + 1 wraps to 0 and the whole user
    // name is taken.
    std::string line = "Cookie:curdname=@" + user.substr(user.find('@') + 1) + ";" + session;
    return std::wstring(line.begin(), line.end());
}
