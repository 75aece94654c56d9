/*
 * Small text helpers without shared state for quoting, decoding, address lists and versions.
 * CollectUniqueAddresses splits a list and passes each piece through ExtractMailAddress.
 */
#include "common/MailText.h"

#include "platform/win/PercentCoding.h"

#include <cstdio>

std::string EscapeSqlQuotes(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

namespace {

bool IsEdgeJunk(char c)
{
    return c == ' ' || c == '\t' || c == ';' || c == ',';
}

} // namespace

void UrlDecode(std::string& text)
{
    text = winport::PercentDecode(text);
}

std::string ExtractMailAddress(const std::string& text)
{
    std::string address = text;
    size_t open = text.find('<');
    // Without a closing ">" everything after "<" is taken.
    if (open != std::string::npos) {
        size_t close = text.find('>', open + 1);
        address = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    size_t begin = 0, end = address.size();
    while (begin < end && IsEdgeJunk(address[begin]))
        ++begin;
    while (end > begin && IsEdgeJunk(address[end - 1]))
        --end;
    return address.substr(begin, end - begin);
}

bool CollectUniqueAddresses(const std::string& recipients, std::vector<std::string>& addresses)
{
    size_t start = 0;
    // The "<=" admits one last empty piece after a trailing separator; it is dropped below, and
    // start then passes the size and ends the loop.
    while (start <= recipients.size()) {
        size_t next = recipients.find_first_of(";,", start);
        if (next == std::string::npos)
            next = recipients.size();
        std::string address = ExtractMailAddress(recipients.substr(start, next - start));
        if (!address.empty()) {
            bool known = false;
            // The comparison is case-sensitive and includes entries the caller already had in the
            // vector.
            for (const auto& a : addresses)
                known = known || a == address;
            if (!known)
                addresses.push_back(address);
        }
        start = next + 1;
    }
    return true;
}

bool ParseVersion(const std::string& text, int& a, int& b, int& c, int& d)
{
    // sscanf leaves numbers it does not reach unchanged, so "1.2.3" keeps d at -1 and fails.
    a = b = c = d = -1;
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d);
    return a != -1 && b != -1 && c != -1 && d != -1;
}

int CompareVersions(const int first[4], const int second[4])
{
    for (int i = 0; i < 4; ++i) {
        if (first[i] > second[i])
            return 1;
        if (first[i] < second[i])
            return -1;
    }
    return 0;
}
