// Checks the server's answer to a body fetch line by line before the mail
// library parses it. While the library reads a body it hands every string of
// the answer to its body sink, and a string outside a body item (a mailbox
// name of an unasked LIST, an ENVELOPE field, a quoted header name) makes it
// dereference a null pointer; a body of another mail would be added to the
// one asked for. Such an answer fails the connection with invalid_response
// instead. The check sees the lines after TLS, through the connection's
// tracer, which the library calls with each line before parsing it.
#pragma once

#include <vmime/net/service.hpp>
#include <vmime/net/tracer.hpp>

#include <set>
#include <string>
#include <vector>

class CImapReplyGuard : public vmime::net::tracer
{
public:
    void traceSend(const vmime::string& line) override;
    void traceReceive(const vmime::string& line) override;
    // The library names counted bytes (a literal's) as a line of their own
    // by default; they are no line of the answer.
    void traceReceiveBytes(const size_t, const vmime::string&) override {}
    void traceSendBytes(const size_t, const vmime::string&) override {}

private:
    struct Range
    {
        unsigned long first = 0;
        unsigned long last = 0;
    };
    [[noreturn]] void Refuse(const std::string& line);
    void StartResponse(const std::string& line);
    // Checks the items of a FETCH answer from pos on; false when the line
    // ends in a body literal (the next line goes on after it).
    bool FetchItems(const std::string& line, size_t pos);
    bool Asked(unsigned long number) const;

    bool m_bBodyFetch = false;   // the last command asks for body text
    bool m_bByUid = false;
    std::vector<Range> m_asked;  // UIDs or message numbers of that command
    std::set<unsigned long> m_given;  // whose body came already
    bool m_bInFetch = false;     // a FETCH answer goes on after a literal
    unsigned long m_number = 0;  // its message number
    unsigned long m_uid = 0;     // its UID, 0 until given
    bool m_bBody = false;        // it carried a body
    bool m_bRefused = false;     // the rest of the stream is not read
};

class CImapReplyGuardFactory : public vmime::net::tracerFactory
{
public:
    vmime::shared_ptr<vmime::net::tracer> create(vmime::shared_ptr<vmime::net::service>, const int) override
    {
        return vmime::make_shared<CImapReplyGuard>();
    }
};
