// "EmailAddressSetting.xml" for a folder: example.test on the test servers
// (TLS both ways), and shots.test on fixed ports where nothing listens, for
// pictures that do not change between runs.
#pragma once

#include "tests/engine/protocol/MailServers.h"

#include <filesystem>
#include <fstream>

namespace account_test {

// Writes the whole preset XML in one pass, replacing an earlier file of that name. The folder must
// already exist, since ofstream creates no directories. The first entry takes its host and ports
// from the servers argument, and pop3 changes only its IsUsePOP3 value. The second entry is all
// constants and carries none of the three Is switches.
inline void WritePresetFile(const std::filesystem::path& folder, const MailServers& servers, bool pop3)
{
    // One host serves IMAP, POP3 and SMTP, so only the port tells the services apart.
    const std::string host = servers.Get("MAIL_TLS_HOST");
    std::ofstream out(folder / "EmailAddressSetting.xml");
    // Values go in as they are, without XML escaping, so none may contain markup characters.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<EmailAddressSettings>\n<EmailServerSetting>\n"
        << "<Domain>example.test</Domain>\n"
        << "<IMAPServer>" << host << "</IMAPServer><IMAPSSLPort>" << servers.Get("IMAPS_PORT")
        << "</IMAPSSLPort><IMAPPort>" << servers.Get("IMAP_PORT") << "</IMAPPort>\n"
        << "<POP3Server>" << host << "</POP3Server><POP3SSLPort>" << servers.Get("POP3S_PORT")
        << "</POP3SSLPort><POP3Port>" << servers.Get("POP3_PORT") << "</POP3Port>\n"
        << "<SMTPServer>" << host << "</SMTPServer><SMTPSSLPort>" << servers.Get("SMTPS_PORT")
        << "</SMTPSSLPort><SMTPPort>" << servers.Get("SMTP_PORT") << "</SMTPPort>\n"
        << "<IsSSLReceive>true</IsSSLReceive><IsUsePOP3>" << (pop3 ? "true" : "false")
        << "</IsUsePOP3><IsSSLSend>true</IsSSLSend>\n</EmailServerSetting>\n"
        << "<EmailServerSetting><Domain>shots.test</Domain><IMAPServer>localhost</IMAPServer>"
        << "<IMAPSSLPort>1</IMAPSSLPort><IMAPPort>2</IMAPPort><POP3Server>localhost</POP3Server>"
        << "<POP3SSLPort>3</POP3SSLPort><POP3Port>4</POP3Port><SMTPServer>localhost</SMTPServer>"
        << "<SMTPSSLPort>5</SMTPSSLPort><SMTPPort>6</SMTPPort></EmailServerSetting>\n</EmailAddressSettings>\n";
}

} // namespace account_test
