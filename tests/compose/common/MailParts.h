// What a delivered mail holds, read with the mail library: its attachments
// by name, its header fields and its text as a reader sees it.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vmime/vmime.hpp>

namespace compose_test {

inline std::map<std::string, std::string> Attachments(const std::string& raw)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    vmime::messageParser parser(message);
    std::map<std::string, std::string> parts;
    for (const auto& a : parser.getAttachmentList()) {
        std::ostringstream out;
        vmime::utility::outputStreamAdapter os(out);
        a->getData()->extract(os);
        parts[a->getName().getBuffer()] = out.str();
    }
    return parts;
}

inline std::string Header(const std::string& raw, const std::string& name)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    auto h = message->getHeader();
    return h->hasField(name) ? h->findField(name)->getValue()->generate() : std::string();
}

// The text parts, decoded and one after the other.
inline std::string Readable(const std::string& raw)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(raw);
    vmime::messageParser parser(message);
    std::ostringstream out;
    vmime::utility::outputStreamAdapter os(out);
    for (const auto& t : parser.getTextPartList())
        t->getText()->extract(os);
    return out.str();
}

} // namespace compose_test
