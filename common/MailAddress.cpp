// GCC 12 reports a false maybe-uninitialized inside std::regex under the
// sanitizers; the pragma covers the header, where it is reported.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "common/MailAddress.h"

#include "common/StringConversion.h"

namespace {

// The standard library's matcher recurses once per character, so a long
// enough text (a mail header, say) would overflow the stack. No address is
// longer than 254 characters; longer texts are no match.
constexpr size_t kMaxAddressLength = 320;

bool MatchWhole(const std::string& text, std::smatch& m, const std::regex& pattern)
{
    return text.size() <= kMaxAddressLength && std::regex_match(text, m, pattern);
}

// A top-level domain is 2 to 63 letters of either case (".com", ".COM",
// ".online"), as a mail server takes them.
const std::regex& ServerAddressPattern()
{
    static const std::regex p(R"(([0-9A-Za-z\-_\.]+)@(([a-zA-Z0-9\-_\.])+\.+[A-Za-z]{2,63}(\.[A-Za-z]{2})?))");
    return p;
}

const std::regex& AddressPattern()
{
    static const std::regex p(R"(([0-9A-Za-z\-_\.]+)@(([a-zA-Z0-9\-_\.])+\.+[A-Za-z]{2,63}(\.[A-Za-z]{2,3})?))");
    return p;
}

const std::regex& AddressWithDomainNamePattern()
{
    static const std::regex p(R"(([0-9A-Za-z\-_\.]+)@(([a-zA-Z0-9\-_\.]+)\.+[A-Za-z]{2,63}(\.[A-Za-z]{2,3})?))");
    return p;
}

const std::regex& DomainPattern()
{
    static const std::regex p(R"((([a-zA-Z0-9\-_\.]+)\.[A-Za-z]{2,63})((\.[A-Za-z]{2})?))");
    return p;
}

} // namespace

bool IsValidEmailAddress(const std::string& address)
{
    std::smatch m;
    return MatchWhole(address, m, AddressPattern());
}

std::string GetAddressDomain(const std::string& address)
{
    std::smatch m;
    if (!MatchWhole(address, m, AddressPattern()))
        return std::string();
    return m[2].str();
}

std::string GetAddressDomainName(const std::string& address)
{
    std::smatch m;
    if (!MatchWhole(address, m, AddressWithDomainNamePattern()))
        return "()";
    return m[3].str() + "(" + m[1].str() + ")";
}

std::string GetMailServerDomain(const wchar_t* address)
{
    return GetMailServerDomain(WideToAnsiPtr(address));
}

std::string GetMailServerDomain(const std::string& text)
{
    std::smatch m;
    if (!MatchWhole(text, m, ServerAddressPattern()))
        return std::string();
    std::string domain = m[2].str();
    std::smatch d;
    if (!MatchWhole(domain, d, DomainPattern()))
        return std::string();
    return d[3].length() > 0 ? d[1].str() : d[2].str();
}
