// Where an address-book tree is built from: the contacts database or the
// organisation-directory web service.
#pragma once

#include "contacts/data/AddrData.h"

#include <string>

namespace ZennortContactDll {

class IDataSourceInterface
{
public:
    virtual ~IDataSourceInterface() = default;
    virtual bool Open(const std::wstring& path) = 0;
    virtual void Close() = 0;
    virtual bool LoadBranches(const char* parentId, BranchList& out, bool topLevel,
                              const std::wstring& account) = 0;
    virtual bool LoadContacts(const char* parentId, ContactList& out, bool topLevel) = 0;
};

} // namespace ZennortContactDll
