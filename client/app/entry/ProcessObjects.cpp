// Built before wWinMain in this order, torn down in the reverse one: the
// update thread ends first, then the control center stops its threads while
// the logger is still there, then OLE goes.
#include "client/app/entry/ProcessObjects.h"

#include "client/app/CommonServerAddresses.h"
#include "client/app/ConfigFile.h"
#include "client/app/ControlCenterAccess.h"
#include "client/app/UpdateCheck.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/ui/account/AddEmailAddressWnd.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "common/AccountCookieStore.h"
#include "common/DataFolder.h"
#include "common/Logger.h"
#include "platform/win/Com.h"

#include <chrono>
#include <optional>
#include <thread>

namespace {

class CProcessObjects
{
public:
    CProcessObjects()
    {
        // Every writer below uses the data folder: choose it before any of them.
        GetDataFolderA();
        CommonServerAddresses::Get();
        m_ole = OleInitialize(nullptr);
        GetLogger(L"Time1");
        GetConfigFilePath(std::string());
        g_uTaskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
        m_center.emplace();
        SetControlCenter(&*m_center);
        SetAccountCookieStore(&ControlCenterCookieStore());
        InitNextEmailID();
    }

    ~CProcessObjects()
    {
        m_updateThread.Stop();
        SetAccountCookieStore(nullptr);
        SetControlCenter(nullptr);
        // An account dialog's worker may still be inside the engine: it ends
        // within its request's time-out.
        for (int i = 0; i < 1200 && AddAccountWorkersRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_center.reset();
        if (SUCCEEDED(m_ole))
            OleUninitialize();
    }

    CUpdateCheckThread m_updateThread;

private:
    HRESULT m_ole = E_FAIL;
    std::optional<CControlCenter> m_center;
};

CProcessObjects g_processObjects;

} // namespace

CUpdateCheckThread& UpdateCheckThreadObject()
{
    return g_processObjects.m_updateThread;
}
