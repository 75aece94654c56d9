// The host's task centre for the panel's tests, signed in to the cloud peer
// as ann, as the program's is.
#pragma once

#include "client/transfer/DatabaseModule.h"
#include "client/transfer/TaskProcessingCenter.h"
#include "transfer/support/TransferTestSupport.h"

#include <filesystem>
#include <memory>
#include <string>

namespace cloudpanel_test {

// Registers ann's account, with the peer's address as its service, and runs a task centre over the
// table it is given. The global pointers are set before the centre is built and cleared after it
// is gone, so the centre has them for its whole life.
struct HostTransfers
{
    HostTransfers(const std::string& cloud, const std::filesystem::path& table)
    {
        accounts.address = L"ann@org.example";
        MailAccountInfo ann;
        ann.aEmailAddress = L"ann@org.example";
        ann.aPassword = L"pw-ann";
        ann.aEnterpriseContactsSerAddr = DuiFromUtf8(cloud);
        accounts.AddAccount(ann);
        SetControlCenter(&accounts);
        SetAccountCookieStore(&accounts);
        database = std::make_shared<CDatabaseModule>(table.string());
        center = std::make_unique<CTaskProcessingCenter>(database);
    }
    ~HostTransfers()
    {
        // The centre is shut down before it and the database are let go.
        center->Shutdown();
        center.reset();
        database.reset();
        SetAccountCookieStore(nullptr);
        SetControlCenter(nullptr);
    }
    transfer_test::Accounts accounts;
    std::shared_ptr<CDatabaseModule> database;
    std::unique_ptr<CTaskProcessingCenter> center;
};

} // namespace cloudpanel_test
