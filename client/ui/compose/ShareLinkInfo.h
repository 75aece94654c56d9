// The parts of a large attachment's share-link text, as the compose window
// writes it: the service's link (whose query carries "shareLink"), then
// "&id=", "&ulid=" and "&size=" with their values.
#pragma once

#include <string>

class CShareLinkInfo
{
public:
    CShareLinkInfo() = default;
    virtual ~CShareLinkInfo() = default;

    // False, fields untouched, for a text without "http://" or "https://"
    // anywhere; otherwise the "&" pieces fill the fields (a later piece of the
    // same kind wins) and the link's host, port and scheme are taken.
    bool Parse(std::wstring text);

    std::wstring link;
    std::wstring shareLink;
    std::wstring id;
    std::wstring ulid;
    std::wstring size;
    std::wstring host;
    int port = 0;
    // "http" or "https", so that a download uses the link's own scheme.
    std::wstring scheme;
};
