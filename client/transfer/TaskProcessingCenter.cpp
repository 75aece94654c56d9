#include "client/transfer/TaskProcessingCenter.h"

#include "common/Logger.h"

CTaskProcessingCenter* CTaskProcessingCenter::GetInstance()
{
    static CTaskProcessingCenter center;
    return &center;
}

// The transfer-list window does not exist yet.
void CTaskProcessingCenter::ShowTransferWnd(int* language)
{
    GetLogger(L"CGrellinCall")
        ->Debug(L"ShowTransferWnd: no transfer window yet (language %d)", language ? *language : -1);
}
