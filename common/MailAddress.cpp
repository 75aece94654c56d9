#include "common/MailAddress.h"

#include <regex>

#include "common/StringConversion.h"

namespace {

const std::regex& ServerAddressPattern()
{
    static const std::regex p(R"(([0-9A-Za-z\-_\.]+)@(([a-zA-Z0-9\-_\.])+\.+[a-z]{2,4}(\.[a-z]{2})?))");
    return p;
}

const std::regex& AddressPattern()
{
    static const std::regex p(R"(([0-9A-Za-z\-_\.]+)@(([a-zA-Z0-9\-_\.])+\.+[a-z]{2,4}(\.[a-z]{2,3})?))");
    return p;
}

const std::regex& AddressWithDomainNamePattern()
{
    static const std::regex p(R"(([0-9A-Za-z\-_\.]+)@(([a-zA-Z0-9\-_\.]+)\.+[a-z]{2,4}(\.[a-z]{2,3})?))");
    return p;
}

const std::regex& DomainPattern()
{
    static const std::regex p(R"((([a-zA-Z0-9\-_\.]+)\.[a-z]{2,4})((\.[a-z]{2})?))");
    return p;
}

} // namespace

bool IsValidEmailAddress(const std::string& address)
{
    return std::regex_match(address, AddressPattern());
}

std::string GetAddressDomain(const std::string& address)
{
    std::smatch m;
    if (!std::regex_match(address, m, AddressPattern()))
        return std::string();
    return m[2].str();
}

std::string GetAddressDomainName(const std::string& address)
{
    std::smatch m;
    if (!std::regex_match(address, m, AddressWithDomainNamePattern()))
        return "()";
    return m[3].str() + "(" + m[1].str() + ")";
}

std::string GetMailServerDomain(const wchar_t* address)
{
    std::string text = WideToAnsiPtr(address);
    std::smatch m;
    if (!std::regex_match(text, m, ServerAddressPattern()))
        return std::string();
    std::string domain = m[2].str();
    std::smatch d;
    if (!std::regex_match(domain, d, DomainPattern()))
        return std::string();
    return d[3].length() > 0 ? d[1].str() : d[2].str();
}
