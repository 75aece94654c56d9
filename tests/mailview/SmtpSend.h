// One plain SMTP exchange with the test SMTP server, from carla (not a test
// user), with a fixed date so that the list's order and pictures do not
// depend on the clock.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace mailview_test {

// True when the server took the mail.
inline bool SendBySmtp(int port, const std::string& to, const std::string& subject,
                       const std::string& date = "Tue, 15 Dec 2026 10:00:00 +0000")
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return false;
    }
    auto reply = [&] {
        std::string line;
        char c;
        // Reads up to the last line of a reply ("250 " rather than "250-").
        for (;;) {
            line.clear();
            while (recv(s, &c, 1, 0) == 1 && c != '\n')
                line += c;
            if (line.size() < 4 || line[3] != '-')
                return line;
        }
    };
    auto say = [&](const std::string& text) {
        send(s, text.data(), text.size(), 0);
        return reply();
    };
    const bool ok =
        reply().rfind("220", 0) == 0 && say("EHLO test\r\n").rfind("250", 0) == 0 &&
        say("MAIL FROM:<carla@example.test>\r\n").rfind("250", 0) == 0 &&
        say("RCPT TO:<" + to + ">\r\n").rfind("250", 0) == 0 && say("DATA\r\n").rfind("354", 0) == 0 &&
        say("From: Carol <carla@example.test>\r\nTo: <" + to + ">\r\nSubject: " + subject +
            "\r\nDate: " + date + "\r\nMessage-Id: <" + subject + "." + to + ">\r\n\r\nHello\r\n.\r\n")
                .rfind("250", 0) == 0;
    say("QUIT\r\n");
    close(s);
    return ok;
}

} // namespace mailview_test
